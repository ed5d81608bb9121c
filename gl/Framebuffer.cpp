#include "gl/Framebuffer.h"

#include "gl/ScopedBindings.h"

namespace gl {

bool FFGLFBO::Create(int w, int h, GLenum format) {
    if (fbo != 0 || w <= 0 || h <= 0) return false;
    // Refuse sizes the driver cannot allocate rather than raise a GL error in the host.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) return false;
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLenum type = format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    glGenFramebuffers(1, &fbo);
    GLenum status;
    {
        ScopedFBOBinding bind(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    width = w;
    height = h;
    internalFormat = format;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    return true;
}

void FFGLFBO::Release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    if (texture) glDeleteTextures(1, &texture);
    fbo = renderbuffer = texture = 0;
    width = height = 0;
    internalFormat = 0;
}

void FFGLFBO::ClearToZero() {
    if (!fbo) return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    {
        ScopedFBOBinding bind(fbo);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

}  // namespace gl

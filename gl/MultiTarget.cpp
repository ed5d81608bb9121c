/*
 * Allocates a set of equal textures and attaches them to one framebuffer, reusing them while size,
 * format and count stay the same. A changed request releases the old target before anything is
 * checked, so a refused one leaves the object empty.
 */
#include "gl/MultiTarget.h"

#include "gl/ScopedBindings.h"

namespace gl {

bool MultiTarget::Fit(int w, int h, GLenum internalFormat, int n) {
    if (fbo != 0 && w == width && h == height && internalFormat == format && n == count) return true;
    Release();
    if (w <= 0 || h <= 0 || n <= 0 || n > static_cast<int>(kDrawBuffers)) return false;
    // Refuse sizes the driver cannot allocate rather than raise a GL error in the host.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) return false;

    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(n, textures);
    for (int i = 0; i < n; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // The null pointer means "no pixels" only while no unpack buffer is bound, which HostState
        // arranges.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    // Recorded before the completeness check because Release needs the count to delete the
    // textures on failure.
    count = n;
    width = w;
    height = h;
    format = internalFormat;
    glGenFramebuffers(1, &fbo);
    GLenum status;
    {
        gl::ScopedFBOBinding bind(fbo);
        GLenum buffers[kDrawBuffers] = {};
        for (int i = 0; i < n; ++i) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, textures[i], 0);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
        // A new framebuffer draws only to attachment 0; the list, stored in the framebuffer, sends
        // output i to attachment i.
        glDrawBuffers(n, buffers);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    return true;
}

void MultiTarget::Release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (count > 0) glDeleteTextures(count, textures);
    // Zeroed names and count make a second call do nothing.
    fbo = 0;
    for (GLuint& t : textures) t = 0;
    count = width = height = 0;
    format = 0;
}

}  // namespace gl

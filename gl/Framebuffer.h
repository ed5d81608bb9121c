// An offscreen render target: a framebuffer with one 2D colour texture,
// linear filtering and clamp-to-edge wrapping.
#pragma once

#include <GL/glew.h>

namespace gl {

class FFGLFBO {
public:
    FFGLFBO() = default;
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    // Fails when this record already holds a framebuffer or the result is
    // incomplete. Contents are undefined until written. Bindings are restored.
    bool Create(int width, int height, GLenum internalFormat);
    // Deletes whatever exists; safe on an empty record.
    void Release();

    bool Exists() const { return fbo != 0; }
    GLuint GetGLID() const { return fbo; }
    GLuint GetTextureID() const { return texture; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    GLenum GetInternalFormat() const { return internalFormat; }

    // Clears the target to transparent black over its whole size, leaving the
    // caller's framebuffer binding and viewport as they were.
    void ClearToZero();

private:
    int width = 0;
    int height = 0;
    GLenum internalFormat = 0;
    GLuint fbo = 0;
    GLuint renderbuffer = 0;
    GLuint texture = 0;
};

}  // namespace gl

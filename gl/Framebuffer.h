// An offscreen render target: a framebuffer with one 2D colour texture,
// linear filtering and clamp-to-edge wrapping (a MultiTarget one texture wide).
#pragma once

#include <GL/glew.h>

#include "gl/MultiTarget.h"

namespace gl {

class FFGLFBO {
public:
    FFGLFBO() = default;
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    // Fails when this record already holds a framebuffer or the result is
    // incomplete. Contents are undefined until written. Bindings are restored.
    bool Create(int width, int height, GLenum internalFormat) {
        return !target.Exists() && target.Fit(width, height, internalFormat, 1);
    }
    // Deletes whatever exists; safe on an empty record.
    void Release() { target.Release(); }

    bool Exists() const { return target.Exists(); }
    GLuint GetGLID() const { return target.Framebuffer(); }
    GLuint GetTextureID() const { return target.Texture(0); }
    int GetWidth() const { return target.Width(); }
    int GetHeight() const { return target.Height(); }
    GLenum GetInternalFormat() const { return target.Format(); }

    // Clears the target to transparent black over its whole size, leaving the
    // caller's framebuffer binding and viewport as they were.
    void ClearToZero();

private:
    MultiTarget target;
};

}  // namespace gl

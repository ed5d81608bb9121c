// An offscreen target of one or several colour textures of one size and
// format, attachment i drawn by fragment output i (layers that one draw fills
// together), with linear filtering and clamp-to-edge wrapping.
#pragma once

#include <GL/glew.h>

#include "gl/Sampler.h"

namespace gl {

class MultiTarget {
public:
    MultiTarget() = default;
    MultiTarget(const MultiTarget&) = delete;
    MultiTarget& operator=(const MultiTarget&) = delete;

    // Makes the target at width x height with `count` textures (at most
    // kDrawBuffers), keeping it when it already has that size; false, with
    // nothing held, when the driver cannot make it complete. Contents are
    // undefined until written. Bindings are restored.
    bool Fit(int width, int height, GLenum internalFormat, int count);
    // Deletes whatever exists; safe on an empty target.
    void Release();

    bool Exists() const { return fbo != 0; }
    GLuint Framebuffer() const { return fbo; }
    GLuint Texture(int i) const { return i >= 0 && i < count ? textures[i] : 0; }
    int Width() const { return width; }
    int Height() const { return height; }
    GLenum Format() const { return format; }

private:
    GLuint fbo = 0;
    GLuint textures[kDrawBuffers] = {};
    int count = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;
};

}  // namespace gl

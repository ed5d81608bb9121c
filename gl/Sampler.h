// A sampler uniform of a program and the texture unit it reads: stated once,
// set on the program after linking and used again to bind the texture.
#pragma once

#include <GL/glew.h>

namespace gl {

// The texture units, uniform-buffer binding points and draw buffers the
// plugin's passes use (0 up to these, exclusive): the host's bindings and
// per-draw-buffer blending there are read on entry to each call and handed
// back on return (HostState), so a sampler or block outside them does not
// compile and a target with more draw buffers is refused.
constexpr GLuint kTextureUnits = 8;
constexpr GLuint kUniformBindings = 1;
constexpr GLuint kDrawBuffers = 4;

struct Sampler {
    constexpr Sampler(const char* name, GLuint unit)
        : name(name), unit(unit < kTextureUnits ? unit : throw "texture unit beyond kTextureUnits") {}
    const char* name;
    GLuint unit;
};

// The same for a uniform block and the uniform-buffer binding point it reads.
struct UniformBlock {
    constexpr UniformBlock(const char* name, GLuint binding)
        : name(name), binding(binding < kUniformBindings ? binding : throw "binding beyond kUniformBindings") {}
    const char* name;
    GLuint binding;
};

}  // namespace gl

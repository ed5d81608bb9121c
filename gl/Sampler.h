// A sampler uniform of a program and the texture unit it reads: stated once,
// set on the program after linking and used again to bind the texture.
#pragma once

#include <GL/glew.h>

namespace gl {

struct Sampler {
    const char* name;
    GLuint unit;
};

// The same for a uniform block and the uniform-buffer binding point it reads.
struct UniformBlock {
    const char* name;
    GLuint binding;
};

}  // namespace gl

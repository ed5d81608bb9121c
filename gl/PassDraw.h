// One offscreen pass: bind the target, size the viewport to it, use the
// program, bind the inputs, set uniforms and draw the screen quad. Every
// binding it makes is undone before it returns, the viewport included.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "gl/Framebuffer.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/Shader.h"

namespace gl {

template <typename SetUniforms>
void DrawPass(gl::FFGLShader& program, const gl::FFGLFBO& target,
              std::initializer_list<gl::ScopedTextureUnits::Binding> inputs, const gl::FFGLScreenQuad& quad,
              SetUniforms&& setUniforms) {
    gl::ScopedFBOBinding bindTarget(target.GetGLID());
    gl::ScopedViewport fitTarget(0, 0, target.GetWidth(), target.GetHeight());
    gl::ScopedShaderBinding useProgram(program.GetGLID());
    gl::ScopedTextureUnits bindInputs(inputs);
    setUniforms(program);
    quad.Draw();
}

}  // namespace gl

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

namespace framework {

template <typename SetUniforms>
void DrawPass(ffglex::FFGLShader& program, const ffglex::FFGLFBO& target,
              std::initializer_list<ffglex::ScopedTextureUnits::Binding> inputs, const ffglex::FFGLScreenQuad& quad,
              SetUniforms&& setUniforms) {
    ffglex::ScopedFBOBinding bindTarget(target.GetGLID());
    ffglex::ScopedViewport fitTarget(0, 0, target.GetWidth(), target.GetHeight());
    ffglex::ScopedShaderBinding useProgram(program.GetGLID());
    ffglex::ScopedTextureUnits bindInputs(inputs);
    setUniforms(program);
    quad.Draw();
}

}  // namespace framework

// One offscreen pass: bind the target, size the viewport to it, use the
// program, bind the inputs, set uniforms and draw the screen quad. Every
// binding it makes is undone before it returns; the caller restores the
// viewport after its group of passes.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScopedBindings.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

namespace framework {

struct TextureBinding {
    GLuint unit;
    GLuint texture;
};

// Binds 2D textures to units for one draw; unbinds them all and selects unit 0 again.
class ScopedTextureUnits {
public:
    explicit ScopedTextureUnits(std::initializer_list<TextureBinding> bindings) {
        for (const TextureBinding& b : bindings) {
            if (count == kMaxUnits) break;
            glActiveTexture(GL_TEXTURE0 + b.unit);
            glBindTexture(GL_TEXTURE_2D, b.texture);
            units[count++] = b.unit;
        }
    }
    ~ScopedTextureUnits() {
        for (int i = 0; i < count; ++i) {
            glActiveTexture(GL_TEXTURE0 + units[i]);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedTextureUnits(const ScopedTextureUnits&) = delete;
    ScopedTextureUnits& operator=(const ScopedTextureUnits&) = delete;

private:
    static constexpr int kMaxUnits = 8;
    GLuint units[kMaxUnits] = {};
    int count = 0;
};

template <typename SetUniforms>
void DrawPass(ffglex::FFGLShader& program, const ffglex::FFGLFBO& target,
              std::initializer_list<TextureBinding> inputs, const ffglex::FFGLScreenQuad& quad,
              SetUniforms&& setUniforms) {
    ffglex::ScopedFBOBinding bindTarget(target.GetGLID());
    glViewport(0, 0, target.GetWidth(), target.GetHeight());
    ffglex::ScopedShaderBinding useProgram(program.GetGLID());
    ScopedTextureUnits bindInputs(inputs);
    setUniforms(program);
    quad.Draw();
}

}  // namespace framework

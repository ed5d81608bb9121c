// A full-screen pass: its fragment text and the texture unit of each of its
// samplers, linked with the quad vertex stage through the program cache on
// first use. A draw goes into one target and hands back every binding it
// made, the viewport included.
#pragma once

#include <GL/glew.h>

#include <initializer_list>
#include <vector>

#include "gl/Framebuffer.h"
#include "gl/PassDraw.h"
#include "gl/Sampler.h"
#include "gl/ScreenQuad.h"
#include "gl/Shader.h"

namespace gl {

class Pass;

// The passes one object holds: each pass declared with the group joins it,
// so the object links and releases them all without a list of its own to
// keep (a pass left out of such a list would hold its program forever).
class PassGroup {
public:
    PassGroup() = default;
    PassGroup(const PassGroup&) = delete;
    PassGroup& operator=(const PassGroup&) = delete;

    // Links every pass but those named; false when one fails.
    bool Link(std::initializer_list<const Pass*> except = {});
    void Release();

private:
    friend class Pass;
    std::vector<Pass*> passes;
};

class Pass {
public:
    Pass(const char* fragment, std::initializer_list<Sampler> samplers) : fragment(fragment), samplers(samplers) {}
    Pass(PassGroup& group, const char* fragment, std::initializer_list<Sampler> samplers) : Pass(fragment, samplers) {
        group.passes.push_back(this);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Links once; a failure is kept until Release, so a broken pass is not
    // compiled again every frame. A sampler the program reads without a unit
    // in the table is a failure too: it would read whatever unit 0 holds.
    bool Link();
    void Release();
    bool IsReady() const { return program.IsReady(); }
    gl::FFGLShader& Program() { return program; }
    const std::vector<Sampler>& Samplers() const { return samplers; }

    // Links if it has not, then draws; false when the pass cannot link.
    template <typename SetUniforms>
    bool Draw(const gl::FFGLFBO& target, std::initializer_list<gl::ScopedTextureUnits::Binding> inputs,
              const gl::FFGLScreenQuad& quad, SetUniforms&& setUniforms) {
        if (!Link()) return false;
        gl::DrawPass(program, target, inputs, quad, setUniforms);
        return true;
    }

private:
    const char* fragment;
    std::vector<Sampler> samplers;
    gl::FFGLShader program;
    bool failed = false;
};

// The names of the samplers a linked program reads that have no unit in the
// table; empty when every one has.
std::vector<std::string> SamplersWithoutUnit(GLuint program, const std::vector<Sampler>& samplers);

}  // namespace gl

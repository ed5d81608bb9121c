// Scoped GL bindings: each restores what the host contract expects when it
// goes out of scope, so early returns cannot leak state.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "gl/Sampler.h"

namespace gl {

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint previousDraw = 0;
    GLint previousRead = 0;
};

// Sets the viewport for the draws in its scope and hands back the one it
// found, so a pass never leaves the host's viewport changed behind it.
class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
        glGetIntegerv(GL_VIEWPORT, previous);
        glViewport(x, y, width, height);
    }
    ~ScopedViewport() { glViewport(previous[0], previous[1], previous[2], previous[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint previous[4] = {};
};

// Makes a program current; ends with program 0.
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Selects a texture unit; ends with unit 0 selected.
class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a 2D texture on the selected unit; ends with texture 0 on the then-selected unit.
class Scoped2DTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
    ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
    Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
    Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Binds 2D textures on several units for one draw; unbinds every one of them
// and selects unit 0 again when it ends.
class ScopedTextureUnits {
public:
    struct Binding {
        Binding(GLuint unit, GLuint texture) : unit(unit), texture(texture) {}
        Binding(const gl::Sampler& sampler, GLuint texture) : unit(sampler.unit), texture(texture) {}
        GLuint unit;
        GLuint texture;
    };

    ScopedTextureUnits() = default;
    explicit ScopedTextureUnits(std::initializer_list<Binding> bindings) {
        for (const Binding& b : bindings) Bind(b.unit, b.texture);
    }
    ~ScopedTextureUnits() {
        for (int i = 0; i < count; ++i) {
            ScopedSamplerActivation select(units[i]);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    ScopedTextureUnits(const ScopedTextureUnits&) = delete;
    ScopedTextureUnits& operator=(const ScopedTextureUnits&) = delete;

    // Only as many units as it can unbind again are ever bound.
    void Bind(GLuint unit, GLuint texture) {
        if (count == kMaxUnits) return;
        ScopedSamplerActivation select(unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        units[count++] = unit;
    }

private:
    static constexpr int kMaxUnits = 8;
    GLuint units[kMaxUnits] = {};
    int count = 0;
};

// Makes `buffer` the pixel-pack buffer for a read-back into it; ends with
// none bound. The packing is the call's default, set by gl::HostState, which
// also hands the host's buffer and packing back.
class ScopedPixelPack {
public:
    explicit ScopedPixelPack(GLuint buffer) { glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer); }
    ~ScopedPixelPack() { glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); }
    ScopedPixelPack(const ScopedPixelPack&) = delete;
    ScopedPixelPack& operator=(const ScopedPixelPack&) = delete;
};

// Binds `buffer` whole to a uniform-buffer binding point for one draw; ends
// with none bound there (gl::HostState hands the host's bindings back).
class ScopedUniformBuffer {
public:
    ScopedUniformBuffer(GLuint binding, GLuint buffer) : binding(binding) {
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    }
    ~ScopedUniformBuffer() { glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0); }
    ScopedUniformBuffer(const ScopedUniformBuffer&) = delete;
    ScopedUniformBuffer& operator=(const ScopedUniformBuffer&) = delete;

private:
    GLuint binding;
};

}  // namespace gl

// Scoped GL bindings: each restores what the host contract expects when it
// goes out of scope, so early returns cannot leak state.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "gl/Sampler.h"

namespace ffglex {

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

// Makes `buffer` the pixel-pack buffer with the default packing (tight rows,
// nothing skipped, native byte order, float colours read unclamped); the
// caller's buffer and packing come back when it ends.
class ScopedPixelPack {
public:
    explicit ScopedPixelPack(GLuint buffer) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousBuffer);
        for (int i = 0; i < kStates; ++i) glGetIntegerv(kNames[i], &previous[i]);
        glGetIntegerv(GL_CLAMP_READ_COLOR, &previousClamp);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        for (int i = 0; i < kStates; ++i) glPixelStorei(kNames[i], kDefaults[i]);
        glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY);
    }
    ~ScopedPixelPack() {
        glClampColor(GL_CLAMP_READ_COLOR, static_cast<GLenum>(previousClamp));
        for (int i = 0; i < kStates; ++i) glPixelStorei(kNames[i], previous[i]);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousBuffer));
    }
    ScopedPixelPack(const ScopedPixelPack&) = delete;
    ScopedPixelPack& operator=(const ScopedPixelPack&) = delete;

private:
    static constexpr int kStates = 6;
    static constexpr GLenum kNames[kStates] = {GL_PACK_SWAP_BYTES, GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,
                                               GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT, GL_PACK_LSB_FIRST};
    static constexpr GLint kDefaults[kStates] = {GL_FALSE, 0, 0, 0, 4, GL_FALSE};
    GLint previousBuffer = 0;
    GLint previous[kStates] = {};
    GLint previousClamp = GL_FIXED_ONLY;
};

// Binds `buffer` whole to a uniform-buffer binding point for one draw; the
// caller's buffer (or range) there and the general uniform-buffer binding
// come back when it ends.
class ScopedUniformBuffer {
public:
    ScopedUniformBuffer(GLuint binding, GLuint buffer) : binding(binding) {
        glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previousGeneral);
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &previousBuffer);
        GLint64 start = 0, size = 0;
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, binding, &start);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, binding, &size);
        previousStart = start;
        previousSize = size;
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    }
    ~ScopedUniformBuffer() {
        const GLuint buffer = static_cast<GLuint>(previousBuffer);
        if (buffer != 0 && previousSize > 0)
            glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, static_cast<GLintptr>(previousStart),
                              static_cast<GLsizeiptr>(previousSize));
        else
            glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previousGeneral));
    }
    ScopedUniformBuffer(const ScopedUniformBuffer&) = delete;
    ScopedUniformBuffer& operator=(const ScopedUniformBuffer&) = delete;

private:
    GLuint binding;
    GLint previousGeneral = 0;
    GLint previousBuffer = 0;
    GLint64 previousStart = 0;
    GLint64 previousSize = 0;
};

}  // namespace ffglex

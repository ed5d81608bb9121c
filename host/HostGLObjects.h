// The GL objects a host owns around a plugin call: the input texture it hands
// in and the framebuffer the plugin draws into. Both leave the context's
// bindings as they found them.
//
// Pixel memory everywhere in this library is RGBA8, premultiplied, rows in
// GL order: the first row in memory is the bottom row of the picture.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace host {

class InputTexture {
public:
    InputTexture() = default;
    ~InputTexture() { Release(); }
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // A texture of hardwareWidth x hardwareHeight texels (0: the image size)
    // holding the width x height image at its bottom left; the rest is clear.
    // rgba holds width * height * 4 bytes; null leaves the image clear.
    bool Create(uint32_t width, uint32_t height, const uint8_t* rgba, uint32_t hardwareWidth = 0,
                uint32_t hardwareHeight = 0);
    // Replaces the image part.
    bool Upload(const uint8_t* rgba);
    void Release();

    GLuint Handle() const { return texture; }
    uint32_t Width() const { return record.Width; }
    uint32_t Height() const { return record.Height; }
    // The record a host passes in ProcessOpenGLStruct.
    FFGLTextureStruct* Record() { return &record; }
    const FFGLTextureStruct& Description() const { return record; }

private:
    GLuint texture = 0;
    FFGLTextureStruct record{0, 0, 0, 0, 0};
};

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget() { Release(); }
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // A complete framebuffer with one RGBA8 colour texture of width x height.
    bool Create(uint32_t width, uint32_t height);
    void Release();

    // What a host does before a process call: binds the framebuffer for
    // drawing and reading and sets the viewport to its size. Not undone.
    void Bind() const;
    // Fills the colour texture; bindings are restored afterwards.
    void Clear(float r, float g, float b, float a);
    // width * height * 4 bytes, bottom row first.
    std::vector<uint8_t> ReadBack() const;

    GLuint Framebuffer() const { return framebuffer; }
    GLuint Texture() const { return texture; }
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }

private:
    GLuint framebuffer = 0;
    GLuint texture = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A program of the host's own from a vertex and a fragment text; 0 when it
// does not link.
GLuint LinkHostProgram(const char* vertexText, const char* fragmentText);

}  // namespace host

// The host's GL state around one plugin call that touches GL. Hosts do not
// all hand over the default state: some stream frames through a bound
// pixel-unpack buffer, leave blending on or keep their own program, vertex
// array, textures and sampler objects bound, and some cache that state and
// never rebind it. So each such call reads what it finds once on entry, sets
// what its passes need, and hands everything back once on return.
#pragma once

#include <GL/glew.h>

#include "gl/Sampler.h"

namespace gl {

class HostState {
public:
    // Reads the host's state and sets the passes' own: no pixel-unpack
    // buffer, default pixel packing, no sampler object on our units, unit 0
    // selected, every capability below off, no blending and the full colour
    // mask on our draw buffers, filled polygons.
    HostState();
    // Hands back everything read on entry.
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    // Capabilities that change what a pass writes; all off while we draw.
    // (Blending is per draw buffer, below.)
    static constexpr GLenum kCapabilities[] = {GL_DEPTH_TEST,      GL_STENCIL_TEST,   GL_SCISSOR_TEST,
                                               GL_CULL_FACE,       GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP,
                                               GL_RASTERIZER_DISCARD};
    static constexpr int kCapabilityCount = sizeof kCapabilities / sizeof kCapabilities[0];
    // How our read-backs pack pixels: tight rows, nothing skipped, native byte order.
    static constexpr int kPackStates = 6;
    static constexpr GLenum kPackNames[kPackStates] = {GL_PACK_SWAP_BYTES,  GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                                       GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT,  GL_PACK_LSB_FIRST};
    static constexpr GLint kPackDefaults[kPackStates] = {GL_FALSE, 0, 0, 0, 4, GL_FALSE};

private:
    struct UnitBindings {
        GLint texture = 0;
        GLint sampler = 0;
    };
    // A draw buffer's blending and colour mask: the layered passes blend
    // into several draw buffers, each with its own functions.
    struct DrawBufferState {
        GLboolean blend = GL_FALSE;
        GLint function[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};  // source and destination, rgb then alpha
        GLint equation[2] = {GL_FUNC_ADD, GL_FUNC_ADD};         // rgb, alpha
        GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    };

    GLint program = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint uniformBuffer = 0;
    GLint blockBuffer[kUniformBindings] = {};
    GLint64 blockStart[kUniformBindings] = {};
    GLint64 blockSize[kUniformBindings] = {};
    GLint packBuffer = 0;
    GLint unpackBuffer = 0;
    GLint pack[kPackStates] = {};
    GLint clampReadColor = GL_FIXED_ONLY;
    GLint activeTexture = GL_TEXTURE0;
    UnitBindings units[kTextureUnits];
    GLboolean capabilities[kCapabilityCount] = {};
    DrawBufferState drawBuffers[kDrawBuffers];
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    GLfloat clearColor[4] = {};
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {};
};

}  // namespace gl

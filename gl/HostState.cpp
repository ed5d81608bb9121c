/*
 * Saves a block of GL state on construction, then changes the parts that would disturb the passes;
 * the destructor writes the saved values back. An instance has to outlive the drawing it brackets,
 * with the same context current at both ends. Apart from the texture unit selection, all reading
 * comes before the first change, so the fields hold the host's values. Some state goes back
 * unconditionally, while the rest goes back only if the constructor had to change it, so a pass
 * must undo its own changes to the latter.
 */
#include "gl/HostState.h"

namespace gl {

HostState::HostState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniformBuffer);
    // The general binding read above says nothing about the indexed points, so each one keeps its
    // buffer, offset and size. Buffer 7 bound at offset 256 for 64 bytes is saved as 7, 256, 64
    // and goes back through glBindBufferRange.
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &blockBuffer[i]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &blockStart[i]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &blockSize[i]);
    }
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    for (int i = 0; i < kPackStates; ++i) glGetIntegerv(kPackNames[i], &pack[i]);
    glGetIntegerv(GL_CLAMP_READ_COLOR, &clampReadColor);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    // Both queries answer for the active unit, so the loop has to select each in turn. The host's
    // own selection must be read before this, or it would be lost.
    for (GLuint u = 0; u < kTextureUnits; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &units[u].texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &units[u].sampler);
    }
    for (int i = 0; i < kCapabilityCount; ++i) capabilities[i] = glIsEnabled(kCapabilities[i]);
    for (GLuint i = 0; i < kDrawBuffers; ++i) {
        DrawBufferState& d = drawBuffers[i];
        d.blend = glIsEnabledi(GL_BLEND, i);
        glGetIntegeri_v(GL_BLEND_SRC_RGB, i, &d.function[0]);
        glGetIntegeri_v(GL_BLEND_DST_RGB, i, &d.function[1]);
        glGetIntegeri_v(GL_BLEND_SRC_ALPHA, i, &d.function[2]);
        glGetIntegeri_v(GL_BLEND_DST_ALPHA, i, &d.function[3]);
        glGetIntegeri_v(GL_BLEND_EQUATION_RGB, i, &d.equation[0]);
        glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, i, &d.equation[1]);
        glGetBooleani_v(GL_COLOR_WRITEMASK, i, d.colorMask);
    }
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);

    // Texture allocation passes no pixels: with an unpack buffer bound, the
    // null pointer would be read as an offset into the host's buffer.
    if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Only values that differ from the defaults are touched. A host alignment of 1 becomes 4 here
    // and 1 again in the destructor; a host already at 4 causes no call at either end.
    for (int i = 0; i < kPackStates; ++i)
        if (pack[i] != kPackDefaults[i]) glPixelStorei(kPackNames[i], kPackDefaults[i]);
    // Float read-backs (the debris piece data) must not be clamped to 0..1.
    if (clampReadColor != GL_FIXED_ONLY) glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY);
    // A sampler object overrides a texture's own filtering and wrapping.
    for (GLuint u = 0; u < kTextureUnits; ++u)
        if (units[u].sampler) glBindSampler(u, 0);
    // The reading loop left its last unit selected, and glBindSampler takes a unit index without
    // changing that.
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < kCapabilityCount; ++i)
        if (capabilities[i]) glDisable(kCapabilities[i]);
    for (GLuint i = 0; i < kDrawBuffers; ++i) {
        const DrawBufferState& d = drawBuffers[i];
        if (d.blend) glDisablei(GL_BLEND, i);
        // One closed channel is enough to reopen all four, since the mask is set as a whole.
        if (!d.colorMask[0] || !d.colorMask[1] || !d.colorMask[2] || !d.colorMask[3])
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

HostState::~HostState() {
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    for (GLuint i = 0; i < kUniformBindings; ++i) {
        const GLuint buffer = static_cast<GLuint>(blockBuffer[i]);
        // A whole-buffer binding reads back as start 0, size 0.
        if (buffer != 0 && blockSize[i] > 0)
            glBindBufferRange(GL_UNIFORM_BUFFER, i, buffer, static_cast<GLintptr>(blockStart[i]),
                              static_cast<GLsizeiptr>(blockSize[i]));
        else
            glBindBufferBase(GL_UNIFORM_BUFFER, i, buffer);
    }
    // After the indexed bindings, which set the general one too.
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(uniformBuffer));
    // Entry unbinds only the unpack buffer; the pack binding is handed back in case a read-back
    // changed it.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    for (int i = 0; i < kPackStates; ++i)
        if (pack[i] != kPackDefaults[i]) glPixelStorei(kPackNames[i], pack[i]);
    if (clampReadColor != GL_FIXED_ONLY) glClampColor(GL_CLAMP_READ_COLOR, static_cast<GLenum>(clampReadColor));
    // Textures go back on each unit regardless, but a sampler only where one was removed, so
    // passes must leave no sampler object of their own bound.
    for (GLuint u = 0; u < kTextureUnits; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(units[u].texture));
        if (units[u].sampler) glBindSampler(u, static_cast<GLuint>(units[u].sampler));
    }
    // Has to follow the loop above, which moves the selection.
    glActiveTexture(static_cast<GLenum>(activeTexture));
    // A capability found off on entry is not switched off here, so a pass that enables one must
    // disable it again.
    for (int i = 0; i < kCapabilityCount; ++i)
        if (capabilities[i]) glEnable(kCapabilities[i]);
    // The blend functions and equations are set by the passes that blend,
    // so they are handed back whether or not this call changed them.
    for (GLuint i = 0; i < kDrawBuffers; ++i) {
        const DrawBufferState& d = drawBuffers[i];
        if (d.blend) glEnablei(GL_BLEND, i);
        else glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, static_cast<GLenum>(d.function[0]), static_cast<GLenum>(d.function[1]),
                             static_cast<GLenum>(d.function[2]), static_cast<GLenum>(d.function[3]));
        glBlendEquationSeparatei(i, static_cast<GLenum>(d.equation[0]), static_cast<GLenum>(d.equation[1]));
        glColorMaski(i, d.colorMask[0], d.colorMask[1], d.colorMask[2], d.colorMask[3]);
    }
    if (polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    // Draw and read framebuffers can differ, so each goes back to its own binding point.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace gl

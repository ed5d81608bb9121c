/*
 * Uploads six fixed vertices once and draws them as a full-screen quad, or draws instanced strips
 * whose corners the vertex stage works out itself. Initialise must succeed first; until then both
 * draws do nothing.
 */
#include "gl/ScreenQuad.h"

#include <cstddef>

namespace gl {

namespace {
struct QuadVertex {
    float position[4];
    float uv[2];
};
// Both triangles run counter-clockwise and share the diagonal from bottom left to top right. Each
// uv is (position + 1) / 2, so x = -1 gives 0 and x = 1 gives 1.
constexpr QuadVertex kQuad[6] = {
    {{-1, -1, 0, 1}, {0, 0}}, {{1, -1, 0, 1}, {1, 0}}, {{1, 1, 0, 1}, {1, 1}},
    {{-1, -1, 0, 1}, {0, 0}}, {{1, 1, 0, 1}, {1, 1}},  {{-1, 1, 0, 1}, {0, 1}},
};
}  // namespace

bool FFGLScreenQuad::Initialise() {
    Release();
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    if (!vao || !vbo) {
        Release();
        return false;
    }
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, uv)));
    glBindVertexArray(0);
    // The attribute pointers have already recorded this buffer in the vertex array, so unbinding
    // it here does not detach it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (!vao) return;
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void FFGLScreenQuad::DrawQuads(int instances) const {
    if (!vao || instances <= 0) return;
    // Bound although its attributes go unread, since a core profile refuses to draw without a
    // vertex array.
    glBindVertexArray(vao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, instances);
    glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    vao = vbo = 0;
}

}  // namespace gl

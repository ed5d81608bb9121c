#version 410 core
// The contact shadows' fragment stage.
#include "debris/PieceInputs.glsl"
flat in vec4 shadow;
layout(location = LAYER_GLOW_FRONT) out vec4 floorShadow;  // drawn with only alpha written, keeping the largest

void main() {
    vec2 uv = gl_FragCoord.xy / viewSize;
    if (!(uv.y < 0.08)) discard;  // the floor band
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 sp = vec2(P.x - shadow.x, (P.y - 0.03) * 5.0);
    floorShadow = vec4(0.0, 0.0, 0.0, exp(-dot(sp, sp) / shadow.y) * exp(-max(shadow.z, 0.0) * 12.0) * 0.5);
}

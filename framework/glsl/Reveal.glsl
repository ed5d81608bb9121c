#version 410 core
// Motion reveal: r = fading trail, g = raw motion of the frame.
in vec2 uv;
out vec4 fragColor;

#include "framework/glsl/Luma.glsl"

uniform sampler2D curTex;   // stabilised input, this frame
uniform sampler2D prevTex;  // stabilised input, previous frame
uniform sampler2D histTex;  // previous trail
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;  // 1 once the inputs and the trail hold real frames

float changed(vec2 q) {
    vec4 cur = texture(curTex, q);
    vec4 prev = texture(prevTex, q);
    float d = max(abs(luma(cur.rgb) - luma(prev.rgb)), 0.8 * abs(cur.a - prev.a));
    return d >= thr ? 1.0 : 0.0;
}

float trailAt(vec2 offset) { return texture(histTex, uv + offset * texel).r; }

void main() {
    // At least 3 of the 9 neighbours must change, so single noisy texels do not count.
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            n += changed(uv + vec2(i, j) * texel);
        }
    }
    float raw = smoothstep(2.5, 5.0, n) * warm;

    // The trail spreads a little and fades; the uninitialised targets of the
    // warm-up frames are kept out of it.
    float spread = 0.5 * trailAt(vec2(0.0)) +
                   0.125 * (trailAt(vec2(2.0, 0.0)) + trailAt(vec2(-2.0, 0.0)) +
                            trailAt(vec2(0.0, 2.0)) + trailAt(vec2(0.0, -2.0)));
    float trail = max(raw, spread * decay * warm);
    fragColor = vec4(trail, raw, 0.0, 1.0);
}

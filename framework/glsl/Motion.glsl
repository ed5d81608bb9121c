#version 410 core
// Motion field: r = history, g = raw motion, b = luma of this frame.
//
// The previous frame's luma travels in b, so no second input texture is needed.
in vec2 uv;
out vec4 fragColor;

#include "framework/glsl/Luma.glsl"
#include "framework/glsl/InputSupersample.glsl"

uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;  // 1 once prevTex holds a real frame

void main() {
    float lc = 0.0;
    for (int k = 0; k < 4; ++k) lc += luma(inputCorner(k).rgb);
    lc *= 0.25;

    vec4 p = texture(prevTex, uv);
    // Clamped so the smoothstep edges stay ordered whatever the parameter says.
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;

    // Spreading into the neighbours fills solid regions behind moving limbs.
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}

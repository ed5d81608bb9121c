#version 410 core
// Subject mask (r) and luma x alpha (a) from a 2x2 supersample of the input.
in vec2 uv;
out vec4 fragColor;

#include "framework/glsl/Luma.glsl"
#include "framework/glsl/InputSupersample.glsl"

uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

void main() {
    int mode = int(maskMode + 0.5);
    float mask = 0.0;
    float lumaAlpha = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec4 c = inputCorner(k);
        // Premultiplied in; a sample with (almost) no alpha has no colour.
        vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = luma(straight);
        float m = 1.0;
        if (mode == 0) {
            m = c.a;
        } else if (mode == 1) {
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        }
        mask += m;
        lumaAlpha += y * c.a;
    }
    fragColor = vec4(mask * 0.25, 0.0, 0.0, lumaAlpha * 0.25);
}

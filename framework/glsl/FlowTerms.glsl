#version 410 core
// The flow window's terms (signal gradient in r, g; temporal derivative in b)
// at the field's texel centres, 3 texels past each edge (the clamped field
// there); zero beside quiet blocks.
//
// The flow window's terms at the field's texel centres, from which the
// velocity pass reads them at its window points with linear filtering. The
// field reads as a bilinear surface clamped at its edges, and a central
// difference or a difference of two frames commutes with that interpolation,
// so the filtered terms are the terms of the interpolated signal: the window
// points midway between texels get what reading six taps there gave. Rows
// and columns run 3 texels past each edge, as far as the windows reach,
// holding the terms of the clamped field there. Stored as 32-bit floats:
// gradients reach a few hundred per uv unit.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physVTex;  // previous frame's signal in b, a
uniform sampler2D quietTex;  // r 1 per 2x2 block where no flow-window sample holds signal in either frame
uniform vec2 fieldTexel;
uniform float dt;

ivec2 last;  // the field's last texel

// The soft mask with some luma, so texture inside the body tracks too.
float signalAt(ivec2 p) {
    vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    last = textureSize(fieldTex, 0) - 1;
    ivec2 texel = ivec2(gl_FragCoord.xy) - 3;
    // The terms read one texel around; a quiet texel's flag covers five, so
    // the terms by a quiet texel are zero. The map holds a flag per 2x2 block.
    int live = texelFetch(quietTex, clamp(texel, ivec2(0), last) / 2, 0).r > 0.5 ? 0 : 1;
    vec4 terms = vec4(0.0);
    // A loop, not a branch: a software rasteriser skips it for a block of
    // quiet texels, where a branch would cost both sides.
    for (int k = 0; k < live; ++k) {
        // The driver clamps dt to [1/240, 1/15]; the floor only keeps the division defined.
        float invDt = 1.0 / max(dt, 1e-4);
        vec2 g = vec2((signalAt(texel + ivec2(1, 0)) - signalAt(texel - ivec2(1, 0))) / (2.0 * fieldTexel.x),
                      (signalAt(texel + ivec2(0, 1)) - signalAt(texel - ivec2(0, 1))) / (2.0 * fieldTexel.y));
        vec4 v = texelFetch(physVTex, clamp(texel, ivec2(0), last), 0);
        float t = (signalAt(texel) - (0.75 * v.b + 0.25 * v.a)) * invDt;
        terms = vec4(g, t, 0.0);
    }
    fragColor = terms;
}

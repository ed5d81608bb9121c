#version 410 core
// Body velocity in r, g by Lucas-Kanade flow on the mask field, summing the
// flow terms read filtered at each window's points; windows in a block whose
// quietTex r is 1 skip the sums, which they would leave at zero. The previous
// velocity and the mask come from the velocity source.
//
// Velocities are in field uv units per second.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D sourceTex;  // previous body velocity in r, g; this frame's soft mask in b
uniform sampler2D termsTex;  // the flow terms at texel centres, 3 texels past each edge
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;  // 1 once the signal history holds real frames
uniform sampler2D quietTex;  // r 1 per 2x2 block where no flow-window sample holds signal in either frame

// Window weight exp(-(i^2 + j^2) / 4), by i^2 + j^2.
const float kWindow[9] = float[9](1.0, exp(-0.25), exp(-0.5), 0.0, exp(-1.0), exp(-1.25), 0.0, 0.0, exp(-2.0));

// The eight neighbour directions, a turn of 45 degrees apart.
const vec2 kAround[8] = vec2[8](vec2(1.0, 0.0), vec2(0.70710678, 0.70710678), vec2(0.0, 1.0),
                                vec2(-0.70710678, 0.70710678), vec2(-1.0, 0.0), vec2(-0.70710678, -0.70710678),
                                vec2(0.0, -1.0), vec2(0.70710678, -0.70710678));

void main() {
    vec4 S = texture(sourceTex, uv);
    vec2 e = fieldTexel;

    // Lucas-Kanade over a 5x5 window spaced 1.5 texels apart; the terms
    // texture has 3 more texels before the field's first. A quiet window
    // adds only zeros to the sums, so it skips them. The loop is not unrolled:
    // a software rasteriser leaves it once every texel of a block is done, so
    // a block of quiet texels pays for one point instead of 25.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec2 termsTexel = 1.0 / vec2(textureSize(termsTex, 0));
    vec2 centre = vec2(texel) + 3.5;
    int points = texelFetch(quietTex, texel / 2, 0).r > 0.5 ? 0 : 25;
    for (int k = 0; k < points; ++k) {
        int i = k % 5 - 2;
        int j = k / 5 - 2;
        vec3 d = texture(termsTex, (centre + vec2(i, j) * 1.5) * termsTexel).xyz;
        vec2 g = d.xy;
        float t = d.z;
        float w = kWindow[i * i + j * j];
        sxx += g.x * g.x * w;
        sxy += g.x * g.y * w;
        syy += g.y * g.y * w;
        sxt += g.x * t * w;
        syt += g.y * t * w;
    }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;  // Tikhonov: keeps one-sided structure from exploding
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));  // slower is keying or sensor noise
    float confidence = smoothstep(20.0, 200.0, tr) * warm;

    // Neighbours inside the body count more.
    vec2 nbr = vec2(0.0);
    float nbrWeight = 0.0;
    for (int k = 0; k < 8; ++k) {
        vec4 s = texture(sourceTex, uv + kAround[k] * e * 2.5);
        float wm = 0.3 + clamp(s.b, 0.0, 1.0);
        nbr += s.rg * wm;
        nbrWeight += wm;
    }
    nbr /= nbrWeight;

    // The body keeps its velocity longer than empty space.
    float inside = smoothstep(0.3, 0.7, S.b);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, S.rg, 0.35) * keep, vn, 0.6 * confidence) * warm;
    fragColor = vec4(vel, 0.0, 0.0);
}

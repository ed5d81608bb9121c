#include "framework/glsl/PassShaders.h"

// Pieces shared by several fragment texts, joined at compile time by string
// literal concatenation so every constant stays one plain C string.

// The head of every fragment pass; #version must be the very first line.
#define VEY_PASS_HEAD      \
    "#version 410 core\n"  \
    "in vec2 uv;\n"        \
    "out vec4 fragColor;\n"

#define VEY_LUMA \
    "float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }\n"

// The 2x2 supersample of the visible input inside one field texel (corner k of
// four), for the passes that build 480-wide fields from the full-size input.
#define VEY_INPUT_SUPERSAMPLE                                                 \
    "uniform sampler2D inputTexture;\n"                                      \
    "uniform vec2 maxUV;\n"                                                  \
    "uniform vec2 fieldTexel;\n"                                             \
    "vec4 inputCorner(int k) {\n"                                            \
    "    vec2 corner = vec2((k & 1) == 0 ? -1.0 : 1.0, k < 2 ? -1.0 : 1.0);\n" \
    "    vec2 p = uv + corner * fieldTexel * 0.25;\n"                        \
    "    return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);\n"        \
    "}\n"

namespace glsl {

const char* const kCopyFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D src;

void main() {
    fragColor = texture(src, uv);
}
)GLSL";

const char* const kMaskFS = VEY_PASS_HEAD VEY_LUMA VEY_INPUT_SUPERSAMPLE R"GLSL(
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
)GLSL";

// Both kernels are normalised by their own weight sums, so a constant stays
// constant up to the clamped borders; every tap lies on a texel centre.
const char* const kBlurFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D src;
uniform vec2 dir;  // one texel along the blur axis
uniform float passIndex;

void main() {
    bool horizontal = passIndex < 0.5;
    vec4 c = texture(src, uv);

    // Small kernel, sigma 2 texels: blurs r (first pass) or g (second pass).
    float smallSum = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        smallSum += w * (horizontal ? s.r : s.g);
        smallWeight += w;
    }

    // Large kernel, sigma 12 texels, sampled at a stride of 3 texels.
    float largeSum = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * float(i) * 3.0);
        largeSum += w * (horizontal ? s.r : s.b);
        largeWeight += w;
    }

    fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
)GLSL";

// Small changes follow at the rate amin per frame, jumps of 0.35 or more at once.
const char* const kTemporalFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;  // 1 once the history holds real frames

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
)GLSL";

// Only alpha is steadied; colour comes from this frame unless its alpha has
// almost vanished, where the previous frame's colour keeps a fading edge lit.
// The previous frame has the target's size, so its texels are read whole; the
// input is read through inputAt(), which each build below defines.
#define VEY_STAB_BODY                                                                 \
    "uniform sampler2D prevTex;\n"                                                    \
    "uniform float amin;\n"                                                           \
    "uniform float warm;  // 1 once prevTex holds a real frame\n"                     \
    "\n"                                                                              \
    "void main() {\n"                                                                 \
    "    vec4 c = inputAt();\n"                                                       \
    "    vec4 p = texelFetch(prevTex, ivec2(gl_FragCoord.xy), 0);\n"                  \
    "    bool history = warm > 0.5;\n"                                                \
    "\n"                                                                              \
    "    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);\n"  \
    "    float alpha = history ? mix(p.a, c.a, k) : c.a;\n"                           \
    "\n"                                                                              \
    "    // The targets start uninitialised, so the previous colour counts only\n"    \
    "    // once the warm-up is over.\n"                                              \
    "    vec3 straight = vec3(0.0);\n"                                                \
    "    if (c.a > 0.02) {\n"                                                         \
    "        straight = c.rgb / c.a;\n"                                               \
    "    } else if (history && p.a > 1e-3) {\n"                                       \
    "        straight = p.rgb / p.a;\n"                                               \
    "    }\n"                                                                         \
    "    fragColor = vec4(straight * alpha, alpha);\n"                                \
    "}\n"

// A target smaller than the input samples it filtered.
const char* const kStabFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D inputTexture;
vec4 inputAt() { return texture(inputTexture, uv); }
)GLSL" VEY_STAB_BODY;

// A target of the input's size reads it texel for texel, unfiltered: for an
// 8-bit input the same values a filtered read at the texel centres gives.
const char* const kStabWholeFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D inputTexture;
vec4 inputAt() { return texelFetch(inputTexture, ivec2(gl_FragCoord.xy), 0); }
)GLSL" VEY_STAB_BODY;

const char* const kHistoryFS = VEY_PASS_HEAD VEY_LUMA R"GLSL(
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
)GLSL";

// The previous frame's luma travels in b, so no second input texture is needed.
const char* const kMotionFS = VEY_PASS_HEAD VEY_LUMA VEY_INPUT_SUPERSAMPLE R"GLSL(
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
)GLSL";

// This frame's tracked signal, kept for the next frame's temporal derivative,
// and in r how much signal the texel holds now or held in the last frame. A
// program of its own: the velocity's flow window would cost this draw its
// full price even behind a branch, as a software rasteriser runs both sides.
const char* const kSignalFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physVTex;  // previous frame's signal in b, a

void main() {
    vec4 F = texture(fieldTex, uv);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 now = texelFetch(fieldTex, texel, 0);
    vec4 before = texelFetch(physVTex, texel, 0);
    // Magnitudes, so no sum of them cancels to zero; zero only where both frames are.
    float held = abs(now.g) + abs(now.a) + abs(before.b) + abs(before.a);
    fragColor = vec4(held, 0.0, F.g, F.a);
}
)GLSL";

// The flow-window test on a map of 2x2 blocks of texels, in two steps. A
// block is quiet when no texel within the reach of any of its texels' flow
// windows (offsets -5 to 6 from a texel, so -6 to 7 from the block's first)
// holds signal: 14 texels along each axis, seven pairs.
//
// Along x: 1 where any of the seven texel pairs on the block's two rows holds
// signal. The source's r is a magnitude, never negative, so a sum of it is
// zero only where every term is; a gather reads a pair on both rows whole.
const char* const kQuietAlongXFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D src;  // r: the signal a texel holds, a magnitude

void main() {
    ivec2 block = ivec2(gl_FragCoord.xy);
    vec2 texel = 1.0 / vec2(textureSize(src, 0));
    float sum = 0.0;
    for (int k = 0; k < 7; ++k) {
        // The corner shared by texels (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
        vec2 corner = vec2(2 * block.x - 5 + 2 * k, 2 * block.y + 1);
        vec4 four = textureGather(src, corner * texel, 0);
        sum += four.x + four.y + four.z + four.w;
    }
    // Not a number counts as signal.
    fragColor = vec4(sum == 0.0 ? 0.0 : 1.0);
}
)GLSL";

// Along y: 1 where none of the seven blocks from three before to three after
// saw signal along x.
const char* const kQuietAlongYFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D src;  // r: 1 where a block's rows hold signal within reach along x

void main() {
    ivec2 block = ivec2(gl_FragCoord.xy);
    int lastRow = textureSize(src, 0).y - 1;
    float any = 0.0;
    for (int k = -3; k <= 3; ++k) any = max(any, texelFetch(src, ivec2(block.x, clamp(block.y + k, 0, lastRow)), 0).r);
    fragColor = vec4(any > 0.5 ? 0.0 : 1.0);
}
)GLSL";

// The flow window's terms at the field's texel centres, from which the
// velocity pass reads them at its window points with linear filtering. The
// field reads as a bilinear surface clamped at its edges, and a central
// difference or a difference of two frames commutes with that interpolation,
// so the filtered terms are the terms of the interpolated signal: the window
// points midway between texels get what reading six taps there gave. Rows
// and columns run 3 texels past each edge, as far as the windows reach,
// holding the terms of the clamped field there. Stored as 32-bit floats:
// gradients reach a few hundred per uv unit.
const char* const kFlowTermsFS = VEY_PASS_HEAD R"GLSL(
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
)GLSL";

// The previous velocity and this frame's mask, texel for texel in one
// texture, so the velocity pass reads both with one filtered read where it
// read each: the same filter over the same texels gives the same values.
const char* const kVelocitySourceFS = VEY_PASS_HEAD R"GLSL(
uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physTex;   // previous body velocity in r, g

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    fragColor = vec4(texelFetch(physTex, texel, 0).rg, texelFetch(fieldTex, texel, 0).g, 0.0);
}
)GLSL";

// Velocities are in field uv units per second.
const char* const kPhysicsFS = VEY_PASS_HEAD R"GLSL(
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
)GLSL";

}  // namespace glsl

#undef VEY_PASS_HEAD
#undef VEY_LUMA
#undef VEY_INPUT_SUPERSAMPLE
#undef VEY_STAB_BODY

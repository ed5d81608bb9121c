#version 410 core
// The pieces' fragment stage: shape, colour and light, written into the layers.
#define PIECE_IO in
#include "debris/PieceInputs.glsl"
#include "debris/Hash.glsl"
#include "debris/PieceLight.glsl"
#include "debris/PieceTerms.glsl"
uniform sampler2D fxTex;  // the effect output, premultiplied

layout(location = LAYER_BACK) out vec4 backLayer;
layout(location = LAYER_FRONT) out vec4 frontLayer;
layout(location = LAYER_GLOW_BACK) out vec4 glowBackLayer;
layout(location = LAYER_GLOW_FRONT) out vec4 glowFrontLayer;

// atan that is defined at the origin, identically on every platform.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 fx(vec2 p) { return textureLod(fxTex, p, 0.0); }

// The room light around a pixel: the effect output a little to each side.
vec3 roomLight(vec2 uv) {
    vec4 envS = fx(uv + vec2(0.05 / aspect, 0.0)) + fx(uv - vec2(0.05 / aspect, 0.0)) + fx(uv + vec2(0.0, 0.05)) +
                fx(uv - vec2(0.0, 0.05));
    return unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
}

void main() {
    vec2 uv = gl_FragCoord.xy / viewSize;
    vec2 P = vec2(uv.x * aspect, uv.y);
    int i = piece;
    float dz = V.w;
    vec2 cp = V.xy;
    vec2 dp0 = P - cp;
    if (dot(dp0, dp0) > V.z) discard;
    // Where the body is opaque it covers whatever lies behind it.
    bool isFront = dz < -0.05;
    if (!isFront && fx(uv).a >= 1.0) discard;

    float ph = A.w;
    float endB = B.z;
    float sz = B.x;
    float spd = D.z;
    vec2 dp = dp0 - vec2(B.w, 0.0);

    // One frame of shutter: shrink the offset along the travel.
    float blurLen = B.y;
    if (spd > 0.0001 && SHAPE != SHAPE_DROP && SHAPE != SHAPE_SPARK) {
        vec2 e = D.xy;
        dp -= e * dot(dp, e) * K.x;
    }

    if (QUANTISED) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }
    // Beyond 2.2 sizes a puff's cover, soft end included, stays under
    // 0.0002, so the test below would drop it: decided before the work.
    if (SHAPE == SHAPE_PUFF && dot(dp, dp) > 4.84 * sz * sz) discard;

    float ct = T.z;
    float fore = max(abs(ct), SHAPE == SHAPE_LEAF ? 0.38 : 0.2);

    float ca = T.x;
    float sa = T.y;
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // Coverage first: most pixels inside the bounding circle are outside the
    // piece and need no colour.
    float m = 0.0;
    float thick = 0.0;
    vec2 q = vec2(0.0);   // drops and sparks: offset along and across the travel
    vec2 lq = vec2(0.0);  // blocks: offset in block units

    if (SHAPE == SHAPE_CHIP) {
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
    } else if (SHAPE == SHAPE_POLYGON) {
        vec4 N = S;  // the polygon's cos(pi / n), 2 pi / n, pi / n
        float th = satan(lf.y, lf.x) + ph;
        float rp = N.x / cos(mod(th, N.y) - N.z);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
    } else if (SHAPE == SHAPE_LEAF) {
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    } else if (SHAPE == SHAPE_DROP) {
        vec2 e = spd > 0.0001 ? D.xy : vec2(0.0, -1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        float r = length(q);
        m = 1.0 - smoothstep(0.85, 1.0, r);
    } else if (SHAPE == SHAPE_PUFF) {
        vec4 O = S;  // the two side lobes
        vec2 o1 = O.xy;
        vec2 o2 = O.zw;
        float r = length(l);
        vec2 d1 = l - o1;
        vec2 d2 = l - o2;
        m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(d1, d1) * 3.0) + 0.6 * exp(-dot(d2, d2) * 3.5)) * 0.32;
    } else if (SHAPE == SHAPE_GLINT) {
        float r = length(l);
        m = (exp(-r * r * 14.0) +
             (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) + exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
            S.w;  // twinkle
    } else if (SHAPE == SHAPE_SPARK) {
        vec2 e = spd > 0.0001 ? D.xy : vec2(0.0, 1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
        m *= S.w;  // twinkle
    } else if (SHAPE == SHAPE_GRAIN) {
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
    } else {
        // Pixel blocks: about 18 % vanish, re-chosen 15 times a second.
        if (h21(float(i), floor(ptime * 15.0)) < 0.18) discard;
        lq = dp / sz;
        float mx = max(abs(lq.x), abs(lq.y));
        m = mx <= 0.7 ? 1.0 : 0.0;
        thick = mx >= 0.55 ? 0.4 : 0.0;
    }

    if (SHAPE == SHAPE_PUFF) m /= D.w;                            // a growing puff keeps its mass
    if (SHAPE == SHAPE_GLINT) m += 0.18 / (1.0 + dot(l, l) * 10.0);  // inverse-square halo

    // End of life: the outline melts into a soft blob while it fades.
    float rb = length(lf);
    float blob = exp(-rb * rb * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    m *= K.y;  // depth of field
    m *= K.z;  // fade in, shutter
    if (m <= 0.001) discard;

    // Colour, for the pixels the piece covers.
    float emissive = 0.0;
    vec2 tile = vec2(float(i % 12), float(i / 12));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec4 c;

    if (SHAPE == SHAPE_CHIP) {
        c = atlas(tile, tuv);
    } else if (SHAPE == SHAPE_POLYGON) {
        c = atlas(tile, tuv);
        c.rgb += 0.3 * thick * c.a;  // the cut edge catches light
    } else if (SHAPE == SHAPE_LEAF) {
        c = atlas(tile, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;  // midrib
    } else if (SHAPE == SHAPE_DROP) {
        vec3 body = S.rgb;
        vec3 nd = vec3(0.9 * q.x, 0.9 * q.y, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
        float rim = 1.0 - nd.z;
        float fr = rim * rim * rim;
        vec3 col = mix(body * 1.05 + 0.08, roomLight(uv) + body * 0.6 + 0.25, fr);
        col += pow(max(dot(reflect(-LK, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
        c = vec4(col, 0.85 + 0.15 * fr);
    } else if (SHAPE == SHAPE_PUFF) {
        c = vec4(unpm(atlas(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (SHAPE == SHAPE_GLINT || SHAPE == SHAPE_SPARK) {
        c = vec4(S.rgb, 1.0);
        emissive = 1.0;
    } else if (SHAPE == SHAPE_GRAIN) {
        c = vec4(S.rgb, 1.0);
    } else {
        c = atlas(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
    }

    if (emissive < 0.5 && SHAPE != SHAPE_DROP) {
        bool shiny = SHAPE == SHAPE_POLYGON || SHAPE == SHAPE_DROP || SHAPE == SHAPE_BLOCK;
        vec3 env = roomLight(uv);
        vec3 floorLight = unpm(fx(vec2(uv.x, 0.04)), env) * 0.25;  // what the floor below bounces
        vec3 alb = unpm(c, vec3(0.5));
        vec3 floorBounce = floorLight * L.w;
        vec3 col = alb * (0.34 + 0.8 * L.x) * L.y + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, thick);  // the side face is in shade
        if (shiny) col += L.z;
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    c.rgb *= K.w;
    if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);

    vec3 glow = vec3(0.0);
    if (emissive > 0.0) {
        glow = c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    backLayer = isFront ? vec4(0.0) : c;
    frontLayer = isFront ? c : vec4(0.0);
    // Alpha 0 turns the layers' over blending into a sum, and leaves the
    // floor shadow in the front glow's alpha alone.
    glowBackLayer = vec4(isFront ? vec3(0.0) : glow, 0.0);
    glowFrontLayer = vec4(isFront ? glow : vec3(0.0), 0.0);
}

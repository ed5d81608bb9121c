// ---- VeyFX common ----------------------------------------------------------

// The GLSL library every effect of the family is written against. Written
// with the ordinary built-in names and sanitised with the effect source, so
// its pow/sqrt/normalize/smoothstep calls reach the guarded fx versions: only
// argument types with a guarded overload are used with them. Expects the host
// header, the parameter uniforms, the define header and the safe-mathematics
// library ahead of it. Every function stands after everything it calls.

// Analysis fields, all addressed in uv (0..1 over the visible image).
uniform vec2 maxUV;             // image size / input texture size
uniform sampler2D maskField;    // r mask, g small blur, b large blur, a luma * alpha
uniform vec2 fieldTexel;        // one field texel in uv units
uniform float beatClock;        // host bars elapsed, fractional
uniform sampler2D motionField;  // r motion history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity, uv units per second

vec2 bodyVel(vec2 p) {
    return texture(physField, clamp(p, 0.0, 1.0)).rg;
}

// ---- Coordinates -----------------------------------------------------------

#define PI 3.14159265359
#define TAU 6.28318530718

// Aspect space P: the image is one unit high and ASPECT() units wide.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

// ---- Hashing, noise, colour ------------------------------------------------

// Counter-clockwise rotation: columns (c, s) and (-s, c).
mat2 rot2(float a) {
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

float hash21(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

vec3 hash32(vec2 p) {
    vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yxz + 33.33);
    return fract((p3.xxy + p3.yzz) * p3.zyx);
}

// Value noise on the integer lattice, smooth between lattice points.
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Five octaves, normalised by the sum of their amplitudes.
float fbm2(vec2 p) {
    float s = 0.0;
    float a = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        s += a * vnoise(p);
        p = (rot2(0.5) * p) * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}

#include "framework/glsl/Luma.glsl"

// ---- Input and field access ------------------------------------------------

// Clamped to the image, so reads outside it repeat the border.
vec4 srcPM(vec2 p) {
    return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
}

vec3 srcRGB(vec2 p) {
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

vec4 field(vec2 p) {
    return texture(maskField, clamp(p, 0.0, 1.0));
}

// ---- Volume relief ---------------------------------------------------------

// The mask field read as a height map over two field texels, shared by both
// reliefs: the field at uv, the body-height slope (0.65 b + 0.35 g), the
// picture's luma slope (only on the subject) and the silhouette slope.
struct FieldSlope {
    vec4 F;
    vec2 gB;
    vec2 gL;
    vec2 gM;
};

FieldSlope fieldSlope(vec2 uv) {
    vec2 e = fieldTexel * 2.0;
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    FieldSlope s;
    s.F = field(uv);
    s.gB = vec2((0.65 * Fx1.b + 0.35 * Fx1.g) - (0.65 * Fx0.b + 0.35 * Fx0.g),
                (0.65 * Fy1.b + 0.35 * Fy1.g) - (0.65 * Fy0.b + 0.35 * Fy0.g));
    s.gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, s.F.r);
    s.gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
    return s;
}

// Single key light over the mask field read as a height map. Normalised so
// that a flat field leaves the colour as it was.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
    if (amt <= 0.001) return col;
#ifdef FX_NO_VOLUME_RELIEF
    // A lean build, drawn only while every amount passed here is off.
    return col;
#else
    FieldSlope s = fieldSlope(uv);
    vec4 F = s.F;
    vec3 N = normalize(vec3(-(7.0 * s.gB + 1.2 * s.gM + 1.8 * s.gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));

    // What a flat surface would get, divided out so flat stays unchanged.
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = (1.0 - F.b < 0.02) ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
#endif
}

// Alpha is never changed.
vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// ---- Field gradient, packed colours ----------------------------------------

// Gradient of one field channel (0 r, 1 g, 2 b, 3 a) in uv units; for the mask
// channels it points into the subject.
vec2 fieldGrad(vec2 p, int ch) {
    vec2 e = fieldTexel * 1.5;
    vec4 a = field(p + vec2(e.x, 0.0));
    vec4 b = field(p - vec2(e.x, 0.0));
    vec4 c = field(p + vec2(0.0, e.y));
    vec4 d = field(p - vec2(0.0, e.y));
    return vec2(a[ch] - b[ch], c[ch] - d[ch]) / (2.0 * e);
}

// 0xRRGGBB; the top byte is ignored.
vec3 hex(int h) {
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// ---- Output ----------------------------------------------------------------

// Last step of every effect: nothing invalid or out of range reaches the host.
vec4 safePM(vec4 c) {
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) {
    return top + under * (1.0 - top.a);
}

// ---- Physics ---------------------------------------------------------------

// Body velocity in P units per second.
vec2 bodyVelP(vec2 p) {
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}

// ---- Studio lighting -------------------------------------------------------

// A glossy tube running along the level cb of the large blur, i.e. along the
// silhouette. Premultiplied; transparent away from it.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy) {
    if (width <= 0.001) return vec4(0.0);

    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;

    vec2 pp = uv * vec2(ASPECT(), 1.0);
    float nz = (fbm2(7.0 * pp + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;

    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);

    // Circular cross-section.
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * vec2(nz), 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);

    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// The effect's premultiplied output turned into a lit surface: three-light
// shading with a clear coat, a glossy rim tube and a drop shadow.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    FieldSlope s = fieldSlope(uv);
    vec4 F = s.F;
    vec3 N = normalize(vec3(-(7.5 * s.gB + 2.2 * s.gL) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings against the body's motion, so highlights slide.
    vec2 bv = bodyVel(uv) * 1.6;
    const vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float coat = pow(max(dot(N, Hk), 0.0), 110.0);
    float broad = pow(max(dot(N, Hk), 0.0), 14.0);

    // Darker in the creases near the outline.
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    // The rim takes the effect's colour, or the picture's just inside the body.
    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));

    vec4 rim = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    // Soft drop shadow up and to the left, plus a tight contact shadow.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv + vec2(-0.02, 0.032)).b)
             + 0.35 * smoothstep(0.3, 0.6, field(uv + vec2(-0.004, 0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

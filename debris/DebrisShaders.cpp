#include "debris/DebrisShaders.h"

namespace debris {

// One texel per piece. Every stage runs the whole step from the same inputs
// and uniforms; nothing before the final selection may read `stage`, or the
// four quarters of a piece would stop describing the same piece.
const char* const kDebrisSimFS = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect output
uniform sampler2D s0Tex;      // pos.xy, vel.xy
uniform sampler2D s1Tex;      // life, gravity, angle, spin
uniform sampler2D s2Tex;      // size, phase seed, spawned, life scale
uniform sampler2D physTex;    // body velocity (uv / s)
uniform sampler2D fieldTex;   // mask, small blur, wide blur
uniform sampler2D motionTex;  // motion trail in r
uniform sampler2D s3Tex;      // depth, depth velocity, tilt, tilt speed

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mCollide;
uniform float mFloor;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float h21(float a, float b) { return h21(vec2(a, b)); }

// Explicit level 0: these reads sit in non-uniform control flow.
vec4 at(sampler2D t, vec2 p) { return textureLod(t, p, 0.0); }

vec2 wideBlurGradient(vec2 p) {
    const float e = 0.004;
    return vec2(at(fieldTex, p + vec2(e, 0.0)).b - at(fieldTex, p - vec2(e, 0.0)).b,
                at(fieldTex, p + vec2(0.0, e)).b - at(fieldTex, p - vec2(0.0, e)).b);
}

vec4 selectStage(float s, vec4 q0, vec4 q1, vec4 q2, vec4 q3) {
    if (s < 0.5) return q0;
    if (s < 1.5) return q1;
    if (s < 2.5) return q2;
    return q3;
}

void main() {
    int ii = int(gl_FragCoord.x);
    float i = float(ii);
    ivec2 tc = ivec2(ii, 0);
    vec4 S0 = texelFetch(s0Tex, tc, 0);
    vec4 S1 = texelFetch(s1Tex, tc, 0);
    vec4 S2 = texelFetch(s2Tex, tc, 0);
    vec4 S3 = texelFetch(s3Tex, tc, 0);

    vec2 pos = S0.rg;
    vec2 vel = S0.ba;
    float life = S1.r;
    float grav = S1.g;
    float ang = S1.b;
    float spin = S1.a;
    float size = S2.r;
    float sd = S2.g;
    float spawned = 0.0;
    float lifeS = S2.a > 0.1 ? S2.a : 1.0;
    float z = S3.r;
    float vz = S3.g;
    float tilt = S3.b;
    float tspd = S3.a;

    if (life > 0.0) {
        // Drag towards terminal velocity, solved exactly so any step is stable.
        float sizeMid = 0.5 * (mSizeMin + mSizeMax);
        float tau = mTau * clamp(size / max(sizeMid, 0.0001), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 v0 = vel;
        vel = gv + (v0 - gv) * k;
        vel += vec2(h21(i, seed) - 0.5, h21(seed, i + 5.0) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        pos += gv * dt + (v0 - gv) * tau * (1.0 - k);

        float age = (1.0 - life) * mLife;

        // Body: bounce off the wide-blur surface, relative to the body's motion.
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = at(fieldTex, pos);
            if (Fc.r > 0.5) {
                vec2 gn = wideBlurGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gl = length(gP);
                if (gl > 0.000001) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = at(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vel = vec2((bP + vr).x / aspect, (bP + vr).y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // Floor: bounce, settle, slide and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z += vz * dt;
        z = clamp(z, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);

        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(i, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Birth: look for a point on the moving, visible outline of the body.
        for (int kk = 0; kk < 24; ++kk) {
            float k = float(kk);
            vec2 c = vec2(h21(i * 1.37 + k, seed * 1.1), h21(k * 2.11 + i, seed * 1.7 + 3.0));
            vec2 bv = at(physTex, c).rg * 1.6;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(at(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? at(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || at(fxTex, c).a < 0.6) continue;

            vec2 gn = wideBlurGradient(c);
            float gl = length(gn);
            vec2 nout = gl > 0.00001 ? -gn / gl : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue;
            if (drip && h21(i + 3.0, seed * 2.3) > 0.25) continue;

            vec4 hh = vec4(h21(i, seed + 7.0), h21(i + 9.0, seed), h21(seed, i * 3.0), h21(seed * 0.7, i + 11.0));
            float strong = smoothstep(0.15, 1.2, spd);

            pos = c;
            vec2 B = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
            } else {
                vel = B + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            }
            z = 0.0;
            vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            ang = 0.0;
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tilt = 0.0;
            tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float sMid = 0.5 * (mSizeMin + mSizeMax);
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 0.0001), 0.4, 2.5);
            if (!drip) vel = (vel - B) / sqrt(massK) + B * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    fragColor = selectStage(stage, vec4(pos, vel), vec4(max(life, 0.0), grav, ang, spin),
                            vec4(size, sd, spawned, lifeS), vec4(z, vz, tilt, tspd));
}
)GLSL";

// Tiles of pieces born this frame capture the effect around the birth point;
// every other tile is copied so it keeps its birth image for the whole life.
const char* const kDebrisAtlasFS = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;      // the state just computed
uniform sampler2D s2Tex;
uniform float aspect;

void main() {
    ivec2 t = clamp(ivec2(floor(uv * vec2(12.0, 8.0))), ivec2(0), ivec2(11, 7));
    int i = t.y * 12 + t.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        // An exact copy: repeated filtering would let kept tiles drift.
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = textureLod(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0), 0.0);
}
)GLSL";

namespace {

// Shared by the cell pass and the piece pass, so the cells bound exactly what the
// composite tests: piece i as the camera sees it. Needs s0Tex, s2Tex, s3Tex,
// aspect, lastDt, mStretch, mExpand and mFlutA declared before it.
const char* const kPieceView = R"GLSL(
const float DCAM = 2.0;  // camera distance in image heights

// The state of piece i (stages 0, 2 and 3), its perspective scale (nearer is
// bigger), projected centre and velocity in aspect space, speed and size, and
// the radius ext beyond which the composite draws nothing of it.
void viewPiece(int i, out vec4 S0, out vec4 S2, out vec4 S3, out float persp, out vec2 cp, out vec2 vP,
               out float spd, out float sz0, out float ext) {
    ivec2 tc = ivec2(i, 0);
    S0 = texelFetch(s0Tex, tc, 0);
    S2 = texelFetch(s2Tex, tc, 0);
    S3 = texelFetch(s3Tex, tc, 0);
    vec2 C = vec2(aspect * 0.5, 0.5);
    persp = DCAM / max(DCAM + S3.r, 0.35);
    cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
    vP = vec2(S0.b * aspect, S0.a) * persp;
    spd = length(vP);
    sz0 = S2.r * persp;
    ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
}
)GLSL";

// Shared by the piece pass and the composite: the key light, the hash, colour
// from premultiplied, an atlas tile's texel. Needs atlasTex declared before it.
const char* const kPieceLight = R"GLSL(
const vec3 LK = vec3(-0.4472, 0.6202, 0.6202);  // key light, deliberately not unit length

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float h21(float a, float b) { return h21(vec2(a, b)); }

vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

vec4 atlas(vec2 tile, vec2 x) { return textureLod(atlasTex, (tile + x) / vec2(12.0, 8.0), 0.0); }
)GLSL";

}  // namespace

const std::string kDebrisCellsFS = std::string(R"GLSL(#version 410 core
out uvec4 cellMask;

uniform sampler2D s0Tex;  // the state just computed
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

uniform vec2 viewSize;  // the host viewport in pixels
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
)GLSL") + kPieceView + R"GLSL(
const int CELL = 16;

// One texel per 16 x 16 cell of the host viewport: bit i (bit i % 32 of word
// i / 32) is set when piece i can change a pixel of the cell in the composite.
// The reach is the composite's own bounding test, evaluated against the cell's
// rectangle widened by a pixel on every side, and compared so that a NaN keeps
// the piece, as it does there; in the floor band a low piece is kept at any
// distance, because its contact shadow is tested before the bounding test.
void main() {
    ivec2 c = ivec2(gl_FragCoord.xy);
    vec2 lo = (vec2(c * CELL) - 1.0) / viewSize;
    vec2 hi = (vec2(c * CELL + CELL) + 1.0) / viewSize;
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    bool floorBand = lo.y < 0.08;

    uvec4 bits = uvec4(0u);
    for (int i = 0; i < 96; ++i) {
        vec4 S0, S2, S3;
        float persp, spd, sz0, ext;
        vec2 cp, vP;
        viewPiece(i, S0, S2, S3, persp, cp, vP, spd, sz0, ext);
        float reach = ext * 1.0001;  // room for the other program's rounding

        vec2 d = max(max(Plo - cp, cp - Phi), vec2(0.0));  // from the centre to the nearest point of the cell
        bool near = !(dot(d, d) > reach * reach);
        bool shadow = floorBand && !(S0.g - 0.03 >= 0.2);
        if (near || shadow) bits[i >> 5] |= 1u << uint(i & 31);
    }
    cellMask = bits;
}
)GLSL";

// What every pixel of a piece shares, worked out once per piece for the
// composite: texel (i, row) of a 96 x 8 float target. The expressions are the
// ones the composite used per pixel, so it reads the same values.
const std::string kDebrisPieceFS = std::string(R"GLSL(#version 410 core
out vec4 piece;

uniform sampler2D s0Tex;  // the state just computed
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D atlasTex;  // the atlas just written

uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;
)GLSL") + kPieceView + kPieceLight + R"GLSL(
// A shape's own quantities: a solid's polygon, a drop's body colour, a puff's
// side lobes, a glint's, spark's or grain's colour and twinkle.
vec4 shapeTerms(int i, float ph, float age, float rot) {
    vec2 tile = vec2(float(i % 12), float(i / 12));
    if (mShape == 1) {
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        return vec4(cos(3.14159 / nn), 6.28318 / nn, 3.14159 / nn, 0.0);
    }
    if (mShape == 3) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.6)), 0.0);
    if (mShape == 4)
        return vec4(vec2(cos(ph + rot), sin(ph + rot)) * 0.45, vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4);
    if (mShape == 5) {
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
        return vec4(mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, mix(1.0, tw, mTwinkle));
    }
    if (mShape == 6) {
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
        vec3 hot = mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        return vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6),  // white-hot, cooling to red
                    mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle));
    }
    if (mShape == 7) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(float(i), 3.0)), 0.0);
    return vec4(0.0);
}

void main() {
    int i = int(gl_FragCoord.x);
    int row = int(gl_FragCoord.y);
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP;
    viewPiece(i, S0, S2, S3, persp, cp, vP, spd, sz0, ext);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);

    float age = (1.0 - S1.r) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep(0.0, 0.5, S1.r);
    float grow = 1.0 + mExpand * (1.0 - S1.r);
    float sz = sz0 * grow * (1.0 + 0.35 * endB);
    vec2 fl = vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * persp;
    float blurLen = spd * lastDt * 0.5 / max(sz, 0.0001);

    bool flutters = mFlutW > 0.0;
    float ang = S1.b + (flutters ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
    float tilt = S3.b + (flutters ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);

    float dof = clamp(abs(S3.r) * 0.35, 0.0, 0.6);
    float rot = age * (0.6 + 0.4 * fract(ph));

    // A puff's pixels count only within 2.2 sizes after the shutter, which
    // shortens an offset by at most 1 + blurLen: nearer than its bounding
    // circle for most of its life (kept where the bound is not a number).
    float puffReach = 2.2 * sz * (1.0 + blurLen) * 1.001;
    float reach = mShape == 4 && puffReach < ext ? puffReach : ext;

    if (row == 0) piece = vec4(cp, reach * reach, S3.r);
    else if (row == 1) piece = vec4(S0.g, sz0, S1.r, ph);
    else if (row == 2) piece = vec4(sz, blurLen, endB, fl.x);
    else if (row == 3) piece = vec4(cos(ang), sin(ang), cos(tilt), sin(tilt));
    else if (row == 4) piece = vec4(vP / spd, spd, grow * grow);
    else if (row == 5)
        piece = vec4(1.0 - 1.0 / (1.0 + blurLen), 1.0 - dof * 0.35,
                     smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3), 0.72 + 0.56 * fract(ph * 3.17));
    else if (row == 6) piece = shapeTerms(i, ph, age, rot);
    else {
        // The lit shapes' light: the face's diffuse term, its back, its highlight, the floor's nearness.
        float ct = cos(tilt);
        float st = sin(tilt);
        vec3 n = normalize(vec3(cos(ang) * st, sin(ang) * st, ct));
        piece = vec4(abs(dot(n, LK)), ct < 0.0 ? 0.62 : 1.0,
                     pow(max(dot(reflect(-LK, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8,
                     exp(-max(S0.g - 0.03, 0.0) * 10.0));
    }
}
)GLSL";

const std::string kDebrisRenderFS = std::string(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;     // the effect output, premultiplied
uniform sampler2D atlasTex;  // the atlas just written
// What every pixel of a piece shares (kDebrisPieceFS), copied from the piece
// target: a software rasteriser reads a uniform block for much less than a
// texel, and the composite reads several per piece and pixel.
layout(std140) uniform Pieces {
    vec4 pieceData[768];  // row r of piece i at r * 96 + i
};
uniform usampler2D cellTex;  // per cell, the pieces that can reach it (piece i is bit i % 32 of word i / 32)
uniform vec2 cellOrigin;     // the corner of the host viewport in window pixels

uniform float aspect;
uniform float ptime;
uniform float mStretch;
uniform float mAdditive;
uniform float mQuant;
#ifdef MATERIAL_SHAPE
// A build for one material: its shape and switches are constants, so the
// branches of every other shape are compiled out.
const int mShape = MATERIAL_SHAPE;
const bool quantised = MATERIAL_QUANTISED;
#else
uniform int mShape;
#define quantised (mQuant > 0.5)
#endif
)GLSL") + kPieceLight + R"GLSL(
const int CELL = 16;  // cell size in pixels, as the cell pass

// atan that is defined at the origin, identically on every platform.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 fx(vec2 p) { return textureLod(fxTex, p, 0.0); }

vec4 pieceRow(int i, int row) { return pieceData[row * 96 + i]; }

void main() {
    vec4 f = fx(uv);
    vec2 P = vec2(uv.x * aspect, uv.y);

    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    float floorShadow = 0.0;
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;

    // The room light around this pixel and the light the floor below it
    // bounces are the same for every piece: sampled once, when the first
    // piece needs them.
    vec3 env = vec3(0.0);
    vec3 floorLight = vec3(0.0);

    // Where the body is opaque, what is behind it adds exact zeros
    // (res = f + behind * 0.0): pieces behind and their shadows need no work.
    bool bodyCovers = f.a >= 1.0;

    // Only the pieces whose bit is set in this pixel's cell: every other
    // piece would fail the bounding test below and cast no contact shadow
    // here. Visited in index order, as the layering needs.
    uvec4 cell = texelFetch(cellTex, ivec2(gl_FragCoord.xy - cellOrigin) / CELL, 0);
    if (cell != uvec4(0u)) {
        vec4 envS = fx(uv + vec2(0.05 / aspect, 0.0)) + fx(uv - vec2(0.05 / aspect, 0.0)) +
                    fx(uv + vec2(0.0, 0.05)) + fx(uv - vec2(0.0, 0.05));
        env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
        floorLight = unpm(fx(vec2(uv.x, 0.04)), env) * 0.25;
    }
    // One loop over the set bits of all three words: a software rasteriser
    // runs a loop's body once more than its busiest pixel needs, so one loop
    // rather than three saves two passes of the body on every pixel.
    uvec3 pending = cell.xyz;
    while (pending != uvec3(0u)) {
        int word = pending.x != 0u ? 0 : pending.y != 0u ? 1 : 2;
        uint bits = pending[word];
        int i = word * 32 + findLSB(bits);
        pending[word] = bits & (bits - 1u);
        vec4 V = pieceRow(i, 0);  // centre, squared reach, depth
        vec4 A = pieceRow(i, 1);  // height, size at birth, life, phase
        float dz = V.w;
        if (bodyCovers && !(dz < -0.05)) continue;
        vec2 cp = V.xy;
        vec2 dp0 = P - cp;

        // Contact shadow, before the bounding test: it reaches beyond the piece.
        if (uv.y < 0.08) {
            float hgt = A.x - 0.03;
            if (hgt < 0.2) {
                vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
                float sh = exp(-dot(sp, sp) / max(A.y * A.y * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) *
                           (A.z >= 0.001 ? 1.0 : 0.0) * 0.5;
                floorShadow = max(floorShadow, sh);
            }
        }

        if (dot(dp0, dp0) > V.z) continue;
        float life = A.z;
        if (life <= 0.0) continue;
        vec4 B = pieceRow(i, 2);  // size, blur length, end blend, flutter offset
        vec4 T = pieceRow(i, 3);  // cos and sin of the angle, of the tilt
        vec4 D = pieceRow(i, 4);  // direction of travel, speed, a puff's growth squared
        vec4 K = pieceRow(i, 5);  // shutter shrink, cover factors, tint
        // The shape's own terms (kDebrisPieceFS), read once: a fetch costs a
        // software rasteriser more than the arithmetic around it.
        vec4 S = mShape == 0 || mShape == 2 || mShape == 8 ? vec4(0.0) : pieceRow(i, 6);

        float ph = A.w;
        float endB = B.z;
        float sz = B.x;
        float spd = D.z;
        vec2 dp = dp0 - vec2(B.w, 0.0);

        // One frame of shutter: shrink the offset along the travel.
        float blurLen = B.y;
        if (spd > 0.0001 && mShape != 3 && mShape != 6) {
            vec2 e = D.xy;
            dp -= e * dot(dp, e) * K.x;
        }

        if (quantised) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }
        // Beyond 2.2 sizes a puff's cover, soft end included, stays under
        // 0.0002, so the test below would drop it: decided before the work.
        if (mShape == 4 && dot(dp, dp) > 4.84 * sz * sz) continue;

        float ct = T.z;
        float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);

        float ca = T.x;
        float sa = T.y;
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        // Coverage first: most pixels inside the bounding circle are
        // outside the piece and need no colour.
        float m = 0.0;
        float thick = 0.0;
        vec2 q = vec2(0.0);   // shapes 3 and 6: offset along and across the travel
        vec2 lq = vec2(0.0);  // shape 8: offset in block units

        if (mShape == 0) {
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
        } else if (mShape == 1) {
            vec4 N = S;  // the polygon's cos(pi / n), 2 pi / n, pi / n
            float th = satan(lf.y, lf.x) + ph;
            float rp = N.x / cos(mod(th, N.y) - N.z);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
        } else if (mShape == 2) {
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
        } else if (mShape == 3) {
            vec2 e = spd > 0.0001 ? D.xy : vec2(0.0, -1.0);
            q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            float r = length(q);
            m = 1.0 - smoothstep(0.85, 1.0, r);
        } else if (mShape == 4) {
            vec4 O = S;  // the two side lobes
            vec2 o1 = O.xy;
            vec2 o2 = O.zw;
            float r = length(l);
            vec2 d1 = l - o1;
            vec2 d2 = l - o2;
            m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(d1, d1) * 3.0) + 0.6 * exp(-dot(d2, d2) * 3.5)) * 0.32;
        } else if (mShape == 5) {
            float r = length(l);
            m = (exp(-r * r * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                       exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
                S.w;  // twinkle
        } else if (mShape == 6) {
            vec2 e = spd > 0.0001 ? D.xy : vec2(0.0, 1.0);
            q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
            m *= S.w;  // twinkle
        } else if (mShape == 7) {
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
        } else {
            // Pixel blocks: about 18 % vanish, re-chosen 15 times a second.
            if (h21(float(i), floor(ptime * 15.0)) < 0.18) continue;
            lq = dp / sz;
            float mx = max(abs(lq.x), abs(lq.y));
            m = mx <= 0.7 ? 1.0 : 0.0;
            thick = mx >= 0.55 ? 0.4 : 0.0;
        }

        if (mShape == 4) m /= D.w;  // a growing puff keeps its mass
        if (mShape == 5) m += 0.18 / (1.0 + dot(l, l) * 10.0);  // inverse-square halo

        // End of life: the outline melts into a soft blob while it fades.
        float rb = length(lf);
        float blob = exp(-rb * rb * 1.6) * 0.85;
        m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

        m *= K.y;  // depth of field
        m *= K.z;  // fade in, shutter
        if (m <= 0.001) continue;

        // Colour, for the pixels the piece covers.


        float emissive = 0.0;
        vec2 tile = vec2(float(i % 12), float(i / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        vec4 c;

        if (mShape == 0) {
            c = atlas(tile, tuv);
        } else if (mShape == 1) {
            c = atlas(tile, tuv);
            c.rgb += 0.3 * thick * c.a;  // the cut edge catches light
        } else if (mShape == 2) {
            c = atlas(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;  // midrib
        } else if (mShape == 3) {
            vec3 body = S.rgb;
            vec3 nd = vec3(0.9 * q.x, 0.9 * q.y, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
            float rim = 1.0 - nd.z;
            float fr = rim * rim * rim;
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
            col += pow(max(dot(reflect(-LK, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
            c = vec4(col, 0.85 + 0.15 * fr);
        } else if (mShape == 4) {
            c = vec4(unpm(atlas(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (mShape == 5 || mShape == 6) {
            c = vec4(S.rgb, 1.0);
            emissive = 1.0;
        } else if (mShape == 7) {
            c = vec4(S.rgb, 1.0);
        } else {
            c = atlas(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        if (emissive < 0.5 && mShape != 3) {
            vec4 L = pieceRow(i, 7);  // diffuse, back, highlight, floor nearness
            vec3 alb = unpm(c, vec3(0.5));
            vec3 floorBounce = floorLight * L.w;
            vec3 col = alb * (0.34 + 0.8 * L.x) * L.y + env * alb * 0.45 + floorBounce * alb;
            col = mix(col, col * 0.55, thick);  // the side face is in shade
            if (shiny) col += L.z;
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= K.w;
        if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);

        bool isFront = dz < -0.05;
        if (emissive > 0.0) {
            if (isFront) glowF += c.rgb * m * emissive;
            else glowB += c.rgb * m * emissive;
            c *= 1.0 - emissive;
        }
        c *= m;
        if (isFront) front = c + front * (1.0 - c.a);
        else back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));

    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);  // under everything behind
    vec4 res = f + behind * (1.0 - f.a);                                     // the body covers what is behind
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);

    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
)GLSL";

}  // namespace debris

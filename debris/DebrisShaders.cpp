#include "debris/DebrisShaders.h"

#include "debris/DebrisMaterials.h"

namespace debris {

namespace {

const char* const kHash = R"GLSL(
float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float h21(float a, float b) { return h21(vec2(a, b)); }
)GLSL";

}  // namespace

// One texel per piece. Every stage runs the whole step from the same inputs
// and uniforms; nothing before the final selection may read `stage`, or the
// four quarters of a piece would stop describing the same piece.
const std::string kDebrisSimFS = std::string(R"GLSL(#version 410 core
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
uniform float bounce;   // collision strength: "Collide" times the material's
uniform float ground;   // "Ground": above 0.5 the floor is solid
)GLSL") + MaterialBlockGlsl() + kHash + R"GLSL(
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
        if (bounce > 0.0 && age > 0.08 && abs(z) < 0.28) {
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
                        float r = mRest * bounce;
                        float fr = mFric * bounce;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vel = vec2((bP + vr).x / aspect, (bP + vr).y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * bounce;
                }
            }
        }

        // Floor: bounce, settle, slide and lie down flat.
        if (ground > 0.5 && bounce > 0.0 && grav > 0.05) {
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

        if (bounce > 0.0) {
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

// What every piece program declares: the state just computed, the atlas just
// written, the frame's values, the material and the names of the shapes and
// layers. A build for one material (MaterialBuild) defines MATERIAL_SHAPE and
// MATERIAL_QUANTISED, which turn the shape and the grid switch into constants.
std::string PieceDeclarations() {
    std::string layers;
    for (const auto& layer : {std::make_pair("LAYER_BACK", kLayerBack), std::make_pair("LAYER_FRONT", kLayerFront),
                              std::make_pair("LAYER_GLOW_BACK", kLayerGlowBack),
                              std::make_pair("LAYER_GLOW_FRONT", kLayerGlowFront)})
        layers += "#define " + std::string(layer.first) + " " + std::to_string(layer.second) + "\n";
    return R"GLSL(
uniform sampler2D s0Tex;     // pos.xy, vel.xy
uniform sampler2D s1Tex;     // life, gravity, angle, spin
uniform sampler2D s2Tex;     // size, phase seed, spawned, life scale
uniform sampler2D s3Tex;     // depth, depth velocity, tilt, tilt speed
uniform sampler2D atlasTex;  // each piece's tile

uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform vec2 viewSize;  // the layers' size in pixels: the host viewport's
)GLSL" + MaterialBlockGlsl() + ShapeDefines() + layers + R"GLSL(
#ifdef COVER_VIEW
const bool coverView = true;  // see CoverViewBuild
#else
const bool coverView = false;
#endif
#ifdef MATERIAL_SHAPE
#define SHAPE MATERIAL_SHAPE
#define QUANTISED MATERIAL_QUANTISED
#else
#define SHAPE mShape
#define QUANTISED (mQuant > 0.5)
#endif
)GLSL";
}

// Piece i as the camera sees it: its state (stages 0, 2 and 3), its
// perspective scale (nearer is bigger), projected centre and velocity in
// aspect space, speed and size, and the radius ext beyond which nothing of it
// is drawn. Also the quad corners the vertex stages emit.
const char* const kPieceView = R"GLSL(
const float DCAM = 2.0;  // camera distance in image heights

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

// A corner of the triangle strip over the rectangle from lo to hi (in uv of
// the layers), widened by a pixel so that every pixel centre inside it is drawn.
vec4 quadCorner(vec2 lo, vec2 hi) {
    vec2 pad = 1.0 / viewSize;
    bvec2 upper = bvec2((gl_VertexID & 1) != 0, (gl_VertexID & 2) != 0);
    return vec4(mix(min(lo, hi) - pad, max(lo, hi) + pad, upper) * 2.0 - 1.0, 0.0, 1.0);
}

// All four corners at one point outside the layers: no pixel.
const vec4 NOWHERE = vec4(-2.0, -2.0, 0.0, 1.0);

// Whether every value is a finite number of sensible size; a piece that
// fails it could reach any pixel, as its bounding test rejects none.
bool bounded(vec3 v) { return all(lessThan(abs(v), vec3(1e6))); }
)GLSL";

// The key light, colour from premultiplied, an atlas tile's texel.
const char* const kPieceLight = R"GLSL(
const vec3 LK = vec3(-0.4472, 0.6202, 0.6202);  // key light, deliberately not unit length

vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

vec4 atlas(vec2 tile, vec2 x) { return textureLod(atlasTex, (tile + x) / vec2(12.0, 8.0), 0.0); }
)GLSL";

// What the vertex stage hands the fragment stage, the same for every pixel of
// a piece.
const char* const kPieceTerms = R"GLSL(
flat PIECE_IO int piece;
flat PIECE_IO vec4 V;  // centre, squared reach, depth
flat PIECE_IO vec4 A;  // height, size at birth, life, phase
flat PIECE_IO vec4 B;  // size, blur length, end blend, flutter offset
flat PIECE_IO vec4 T;  // cos and sin of the angle, of the tilt
flat PIECE_IO vec4 D;  // direction of travel, speed, a puff's growth squared
flat PIECE_IO vec4 K;  // shutter shrink, cover factors, tint
flat PIECE_IO vec4 S;  // the shape's own terms
flat PIECE_IO vec4 L;  // the lit shapes' diffuse, back, highlight, floor nearness
)GLSL";

}  // namespace

const std::string kDebrisPieceVS = "#version 410 core\n#define PIECE_IO out\n" + PieceDeclarations() + kHash +
                                   kPieceView + kPieceLight + kPieceTerms + R"GLSL(
// A shape's own quantities: a solid's polygon, a drop's body colour, a puff's
// side lobes, a glint's, spark's or grain's colour and twinkle.
vec4 shapeTerms(int i, float ph, float age, float rot) {
    vec2 tile = vec2(float(i % 12), float(i / 12));
    if (SHAPE == SHAPE_POLYGON) {
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        return vec4(cos(3.14159 / nn), 6.28318 / nn, 3.14159 / nn, 0.0);
    }
    if (SHAPE == SHAPE_DROP) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.6)), 0.0);
    if (SHAPE == SHAPE_PUFF)
        return vec4(vec2(cos(ph + rot), sin(ph + rot)) * 0.45, vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4);
    if (SHAPE == SHAPE_GLINT) {
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
        return vec4(mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, mix(1.0, tw, mTwinkle));
    }
    if (SHAPE == SHAPE_SPARK) {
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
        vec3 hot = mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        return vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6),  // white-hot, cooling to red
                    mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle));
    }
    if (SHAPE == SHAPE_GRAIN) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(float(i), 3.0)), 0.0);
    return vec4(0.0);
}

// Where a piece can leave a mark. The fragment stage drops every pixel whose
// cover is 0.001 or less; outside the mark the cover is below that, so the
// quad and the bounding test can stop there. The mark is the shape's own
// extent and the end-of-life blob's (each shown to stay under half the
// threshold beyond it; in sizes), moved and stretched the way the fragment
// stage moves the shape: by the flutter, the shutter or the grid snap. It is
// a rectangle along the travel, and the radius of a circle around the centre
// holding it. Glints keep their bounding circle (their halo reaches it).
struct Mark {
    float radius;
    vec2 origin;
    vec2 axis;     // unit, along the travel
    vec2 along;    // from -along.x to along.y on the axis
    float across;  // half-width
};

Mark markOf(vec2 cp, vec2 vP, float spd, float sz, float blurLen, float endB, float flutter, float fade, float growSq,
            float ext) {
    Mark k;
    k.origin = cp + vec2(flutter, 0.0);
    k.axis = spd > 0.0001 ? vP / spd : vec2(0.0, SHAPE == SHAPE_DROP ? -1.0 : 1.0);
    float unit = 1.001 * sz;  // sizes to aspect units, with room for rounding
    // The blob adds at most 0.2975 endB exp(-1.6 r^2) to the cover.
    float blob = sqrt(max(log(0.2975 * endB * fade / 0.0005), 0.0) / 1.6);
    if (SHAPE == SHAPE_GLINT) {
        k.origin = cp;
        k.axis = vec2(1.0, 0.0);
        k.along = vec2(ext);
        k.across = ext;
        k.radius = ext;
    } else if (SHAPE == SHAPE_SPARK) {
        // A streak from -len to 0.3 len along the travel, as wide as its falloff.
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float side = sqrt(max(log(fade / 0.0005), 0.0) / 6.0);
        k.along = vec2(max(len, blob), max(0.3 * len, blob)) * unit;
        k.across = max(side, blob) * unit;
        k.radius = length(vec2(max(k.along.x, k.along.y), k.across)) + abs(flutter);
    } else if (SHAPE == SHAPE_DROP) {
        // A sphere stretched along the travel.
        float stretch = 1.0 + mStretch * spd * 8.0 + blurLen;
        k.along = vec2(max(stretch, blob) * unit);
        k.across = max(1.0, blob) * unit;
        k.radius = length(vec2(k.along.x, k.across)) + abs(flutter);
    } else {
        float extent = 0.99;  // a block: a square of half-side 0.7
        if (SHAPE == SHAPE_CHIP) extent = 0.94;          // the wavy outline's largest radius
        if (SHAPE == SHAPE_POLYGON) extent = 0.82;       // the corners' radius
        if (SHAPE == SHAPE_LEAF) extent = 1.085;         // half-width 0.42, half-length 1
        if (SHAPE == SHAPE_GRAIN) extent = 1.0;
        // Three lobes within 0.45 of the centre, each under 0.736 / growth^2
        // times exp(-2.2 (r - 0.45)^2) once r passes 0.45.
        if (SHAPE == SHAPE_PUFF) extent = 0.45 + sqrt(max(log(0.736 * fade / (growSq * 0.0005)), 0.0) / 2.2);
        float r = max(extent, blob) * unit;
        if (QUANTISED) {
            // Snapped to the grid: the centre moves by up to half a cell each way.
            k.origin = cp;
            k.axis = vec2(1.0, 0.0);
            k.radius = r + max(sz, 0.004) * 0.7072;
            k.along = vec2(k.radius);
            k.across = k.radius;
        } else {
            // The shutter shortens offsets along the travel by 1 + blurLen.
            float stretch = spd > 0.0001 ? 1.0 + blurLen : 1.0;
            k.along = vec2(r * stretch);
            k.across = r;
            k.radius = r * stretch + abs(flutter);
        }
    }
    return k;
}

// A corner of the strip over a rectangle in aspect space, widened by a pixel
// and a half on every side so that every pixel centre inside it is drawn.
vec4 rectCorner(vec2 origin, vec2 axis, vec2 along, float across) {
    float pad = 1.5 * max(aspect / viewSize.x, 1.0 / viewSize.y);
    bool ahead = (gl_VertexID & 1) != 0;
    bool left = (gl_VertexID & 2) != 0;
    vec2 P = origin + axis * (ahead ? along.y + pad : -along.x - pad) +
             vec2(-axis.y, axis.x) * (left ? across + pad : -across - pad);
    return vec4(vec2(P.x / aspect, P.y) * 2.0 - 1.0, 0.0, 1.0);
}

// Instance i is piece i: its quad covers the circle of its reach, the
// bounding test of every pixel it draws.
void main() {
    int i = gl_InstanceID;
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

    float fade = (1.0 - 0.85 * endB) * (1.0 - dof * 0.35) * (smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3));
    Mark mark = markOf(cp, vP, spd, sz, blurLen, endB, fl.x, fade, grow * grow, ext);
    // ext where the mark's bound is not a number
    float reach = !coverView && mark.radius < ext ? mark.radius : ext;

    piece = i;
    V = vec4(cp, reach * reach, S3.r);
    A = vec4(S0.g, sz0, S1.r, ph);
    B = vec4(sz, blurLen, endB, fl.x);
    T = vec4(cos(ang), sin(ang), cos(tilt), sin(tilt));
    D = vec4(vP / spd, spd, grow * grow);
    K = vec4(1.0 - 1.0 / (1.0 + blurLen), 1.0 - dof * 0.35, smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3),
             0.72 + 0.56 * fract(ph * 3.17));
    S = shapeTerms(i, ph, age, rot);
    float ct = cos(tilt);
    float st = sin(tilt);
    vec3 n = normalize(vec3(cos(ang) * st, sin(ang) * st, ct));
    L = vec4(abs(dot(n, LK)), ct < 0.0 ? 0.62 : 1.0, pow(max(dot(reflect(-LK, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8,
             exp(-max(S0.g - 0.03, 0.0) * 10.0));

    // The mark's rectangle, or the square around the bounding circle where
    // that is smaller.
    float rectArea = (mark.along.x + mark.along.y) * 2.0 * mark.across;
    if (S1.r <= 0.0) gl_Position = NOWHERE;  // dead: nothing to draw
    else if (coverView || !bounded(vec3(cp, reach)) || !bounded(vec3(mark.origin, rectArea)))
        gl_Position = quadCorner(vec2(0.0), vec2(1.0));
    else if (rectArea < 4.0 * reach * reach) gl_Position = rectCorner(mark.origin, mark.axis, mark.along, mark.across);
    else gl_Position = rectCorner(cp, vec2(1.0, 0.0), vec2(reach), reach);
}
)GLSL";

const std::string kDebrisPieceFS = "#version 410 core\n#define PIECE_IO in\n" + PieceDeclarations() + kHash +
                                   kPieceLight + kPieceTerms + R"GLSL(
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
)GLSL";

const std::string kDebrisShadowVS = "#version 410 core\n" + PieceDeclarations() + kPieceView + R"GLSL(
flat out vec4 shadow;  // centre across, falloff, height above the floor line, life

// Instance i is piece i's contact shadow, drawn while the piece is alive and
// less than 0.2 above the floor line. Its quad spans the floor band and,
// across, the distance where the shadow (at most 0.5 exp(-d^2 / falloff))
// drops below 2^-26: the half-float layer stores anything smaller as zero,
// so beyond it the shadow leaves the layer exactly as it is.
void main() {
    int i = gl_InstanceID;
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP;
    viewPiece(i, S0, S2, S3, persp, cp, vP, spd, sz0, ext);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
    float hgt = S0.g - 0.03;
    float falloff = max(sz0 * sz0 * 2.0, 1e-6);
    float across = sqrt(18.0 * falloff);  // 0.5 exp(-18) < 2^-26
    shadow = vec4(cp.x, falloff, hgt, life);

    if (!(hgt < 0.2 && life >= 0.001)) gl_Position = NOWHERE;
    else if (!coverView && bounded(vec3(cp.x, across, 0.0)))
        gl_Position = quadCorner(vec2((cp.x - across) / aspect, 0.0), vec2((cp.x + across) / aspect, 0.08));
    else gl_Position = quadCorner(vec2(0.0), vec2(1.0, 0.08));
}
)GLSL";

const std::string kDebrisShadowFS = "#version 410 core\n" + PieceDeclarations() + R"GLSL(
flat in vec4 shadow;
layout(location = LAYER_GLOW_FRONT) out vec4 floorShadow;  // drawn with only alpha written, keeping the largest

void main() {
    vec2 uv = gl_FragCoord.xy / viewSize;
    if (!(uv.y < 0.08)) discard;  // the floor band
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 sp = vec2(P.x - shadow.x, (P.y - 0.03) * 5.0);
    floorShadow = vec4(0.0, 0.0, 0.0, exp(-dot(sp, sp) / shadow.y) * exp(-max(shadow.z, 0.0) * 12.0) * 0.5);
}
)GLSL";

namespace {

std::string WithDefines(const std::string& text, const std::string& defines) {
    const size_t afterVersion = text.find('\n') + 1;
    return text.substr(0, afterVersion) + defines + text.substr(afterVersion);
}

}  // namespace

std::string MaterialBuild(const std::string& text, const DebrisMaterial& material) {
    return WithDefines(text, "#define MATERIAL_SHAPE " + std::string(kShapeNames[static_cast<int>(material.mShape)]) +
                                 "\n#define MATERIAL_QUANTISED " + (material.mQuant > 0.5f ? "true" : "false") + "\n");
}

std::string CoverViewBuild(const std::string& text) { return WithDefines(text, "#define COVER_VIEW\n"); }

const std::string kDebrisCombineFS = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;         // the effect output, premultiplied
uniform sampler2D backTex;       // the layers, one texel per pixel of the host viewport
uniform sampler2D frontTex;
uniform sampler2D glowBackTex;
uniform sampler2D glowFrontTex;  // its alpha: the floor shadow
uniform vec2 layerOrigin;        // the host viewport's corner in window pixels

void main() {
    vec4 f = textureLod(fxTex, uv, 0.0);
    ivec2 p = ivec2(gl_FragCoord.xy - layerOrigin);
    vec4 back = texelFetch(backTex, p, 0);
    vec4 front = texelFetch(frontTex, p, 0);
    vec3 glowB = texelFetch(glowBackTex, p, 0).rgb;
    vec4 glowFrontAndShadow = texelFetch(glowFrontTex, p, 0);
    vec3 glowF = glowFrontAndShadow.rgb;
    float floorShadow = glowFrontAndShadow.a;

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

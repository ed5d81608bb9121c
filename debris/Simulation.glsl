#version 410 core
// One texel per piece. Every stage runs the whole step from the same inputs
// and uniforms; nothing before the final selection may read `stage`, or the
// four quarters of a piece would stop describing the same piece.
// (the material block comes before this text, generated from the C++ record)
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
#include "debris/Hash.glsl"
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

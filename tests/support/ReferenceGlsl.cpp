/*
 * Recomputes shader formulas in double precision on the CPU: hashes and noise, two relief lighting
 * models, and a palette-coloured tiling. The hashes drive the rest of the tiling: they decide
 * where a grid cell is split, when a tile changes and which palette entry it takes. The lighting
 * functions derive a normal from differences between neighbouring field samples and blend the lit
 * colour over the input. Nothing is kept between calls, and the constant palette table is the only
 * shared data.
 */
#include "tests/support/ReferenceGlsl.h"

#include <algorithm>
#include <cmath>

namespace ref {

// Negative input wraps upward: -0.25 gives 0.75.
double Fract(double x) { return x - std::floor(x); }

// Edges closer than 1e-20 become a hard step, which avoids dividing by zero. With a above b the
// ramp falls instead of rising.
double Smoothstep(double a, double b, double x) {
    const double d = b - a;
    const double t = std::fabs(d) < 1e-20 ? (x < a ? 0.0 : 1.0) : std::clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double Luma(V3 c) { return c.x * 0.299 + c.y * 0.587 + c.z * 0.114; }

double Hash21(V2 p) {
    double x = Fract(p.x * 0.1031);
    double y = Fract(p.y * 0.1031);
    // The third lane repeats x, so the origin gives three zeros and hashes to exactly 0.
    double z = Fract(p.x * 0.1031);
    // dot(p3, p3.yzx + 33.33)
    const double d = x * (y + 33.33) + y * (z + 33.33) + z * (x + 33.33);
    x += d;
    y += d;
    z += d;
    return Fract((x + y) * z);
}

// Each lane has its own scale, so x and z differ although both come from p.x. The swizzle in the
// sum is also not the one in Hash21.
V3 Hash32(V2 p) {
    double x = Fract(p.x * 0.1031);
    double y = Fract(p.y * 0.1030);
    double z = Fract(p.x * 0.0973);
    // dot(p3, p3.yxz + 33.33)
    const double d = x * (y + 33.33) + y * (x + 33.33) + z * (z + 33.33);
    x += d;
    y += d;
    z += d;
    return {Fract((x + y) * z), Fract((x + z) * y), Fract((y + z) * x)};
}

// At whole coordinates this equals Hash21 of that corner, and the fade has zero slope there, so
// neighbouring cells join without a crease.
double VNoise(V2 p) {
    const double ix = std::floor(p.x), iy = std::floor(p.y);
    const double fx = p.x - ix, fy = p.y - iy;
    const double ux = fx * fx * (3.0 - 2.0 * fx), uy = fy * fy * (3.0 - 2.0 * fy);
    const double a = Hash21({ix, iy});
    const double b = Hash21({ix + 1.0, iy});
    const double c = Hash21({ix, iy + 1.0});
    const double d = Hash21({ix + 1.0, iy + 1.0});
    const auto mix = [](double u, double v, double t) { return u * (1.0 - t) + v * t; };
    return mix(mix(a, b, ux), mix(c, d, ux), uy);
}

V3 Hex(int h) {
    return {((h >> 16) & 255) / 255.0, ((h >> 8) & 255) / 255.0, (h & 255) / 255.0};
}

V3 Vol3D(V3 col, const FieldSamples& s, double amt) {
    if (amt <= 0.001) return col;
    const auto height = [](const V4& f) { return 0.65 * f.z + 0.35 * f.y; };
    const double gBx = height(s.x1) - height(s.x0), gBy = height(s.y1) - height(s.y0);
    // Below 0.2 in F.x the w differences are dropped from the normal.
    const double onSubject = s.F.x < 0.2 ? 0.0 : 1.0;
    const double gLx = (s.x1.w - s.x0.w) * onSubject, gLy = (s.y1.w - s.y0.w) * onSubject;
    const double gMx = s.x1.x - s.x0.x, gMy = s.y1.x - s.y0.x;

    const auto normalise = [](V3 v) {
        const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return V3{v.x / l, v.y / l, v.z / l};
    };
    const auto dot = [](V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const V3 N = normalise({-(7.0 * gBx + 1.2 * gMx + 1.8 * gLx), -(7.0 * gBy + 1.2 * gMy + 1.8 * gLy), 1.0});
    const V3 Ld = normalise({-0.45, 0.55, 0.7});
    const V3 H = normalise({Ld.x, Ld.y, Ld.z + 1.0});
    // Diffuse and specular values of a flat normal (0, 0, 1). Dividing by one and subtracting the
    // other makes dif 1 and spc 0 on a flat field, so only ao changes the colour there.
    const double flatD = 0.3 + Ld.z;
    const double flatS = std::pow(H.z, 40.0);
    const double dif = (0.3 + std::clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    const double rim = std::pow(std::max(1.0 - std::clamp(N.z, 0.0, 1.0), 1e-30), 1.6);
    const double spc = std::max(std::pow(std::clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    const double ao = (1.0 - s.F.z < 0.02) ? 1.0 : 0.55 + 0.45 * Smoothstep(0.0, 0.6, s.F.z);
    const auto lit = [&](double c) { return c * dif * ao + (0.6 * c + 0.4) * rim * 0.7 + spc * 0.55; };
    // Below 0.02 the input colour comes through unchanged; from 0.25 on the full amt applies.
    const double t = amt * Smoothstep(0.02, 0.25, s.F.x + 0.5 * s.F.y);
    const auto mix = [t](double a, double b) { return a * (1.0 - t) + b * t; };
    return {mix(col.x, lit(col.x)), mix(col.y, lit(col.y)), mix(col.z, lit(col.z))};
}

namespace {

V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 Scale(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Needs a nonzero vector; each caller here passes a nonzero z.
V3 Normalise(V3 v) { return Scale(v, 1.0 / std::sqrt(Dot(v, v))); }
// pow with the guarded base, as the sanitised shader calls it.
double Pow(double x, double y) { return std::pow(std::max(x, 1e-30), y); }

}  // namespace

// Divides fx by its alpha, lights the straight colour, multiplies alpha back in and then adds the
// shadow to alpha alone. A relief of 0 flattens the normal and also turns the lit colour off.
V4 Make3DPMWithoutRim(V4 fx, const FieldSamples& s, V2 bodyVel, double relief, double shadowB1, double shadowB2,
                      double shadow) {
    const auto height = [](const V4& f) { return 0.65 * f.z + 0.35 * f.y; };
    const double onSubject = s.F.x < 0.2 ? 0.0 : 1.0;
    const double gBx = height(s.x1) - height(s.x0), gBy = height(s.y1) - height(s.y0);
    const double gLx = (s.x1.w - s.x0.w) * onSubject, gLy = (s.y1.w - s.y0.w) * onSubject;
    const V3 N = Normalise({-(7.5 * gBx + 2.2 * gLx) * relief, -(7.5 * gBy + 2.2 * gLy) * relief, 1.0});

    const V3 c = fx.w > 1e-4 ? V3{fx.x / fx.w, fx.y / fx.w, fx.z / fx.w} : V3{0.0, 0.0, 0.0};
    const double cm = std::max(c.x, std::max(c.y, c.z));
    // Scales the largest channel to 1, so (0.2, 0.4, 0.1) becomes (0.5, 1, 0.25); near-black falls
    // back to white.
    const V3 hueC = cm > 1e-3 ? Scale(c, 1.0 / cm) : V3{1.0, 1.0, 1.0};

    const double bvx = bodyVel.x * 1.6, bvy = bodyVel.y * 1.6;
    const V3 V{0.0, 0.0, 1.0};
    // The light leans against the velocity: bodyVel.x = 1 moves its x from -0.45 to -1.25 before
    // normalising.
    const V3 Lk = Normalise({-0.45 - 0.5 * bvx, 0.62 - 0.5 * bvy, 0.62});
    const V3 Lr = Normalise({0.75, 0.25, -0.35});
    const V3 Lf = Normalise({0.5, -0.3, 0.8});
    const double dk = std::max(Dot(N, Lk), 0.0);
    const double df = std::max(Dot(N, Lf), 0.0);
    // Light wraps past the terminator: it fades out at a dot product of -0.55, and 0 still gives
    // about 0.35.
    const double wrapR = std::clamp((Dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    const double fres = Pow(1.0 - std::max(N.z, 0.0), 2.5);
    const V3 Hk = Normalise(Add(Lk, V));
    const double coat = Pow(std::max(Dot(N, Hk), 0.0), 110.0);
    const double broad = Pow(std::max(Dot(N, Hk), 0.0), 14.0);
    const double ao = 0.55 + 0.45 * Smoothstep(0.45, 0.92, s.F.z);

    const V3 light = Add(Add(Scale(V3{1.0, 0.96, 0.9}, dk), Scale(V3{0.75, 0.85, 1.0}, df * 0.28)), V3{0.4, 0.4, 0.4});
    const V3 sky{0.65, 0.8, 1.0};
    const V3 rimTint = Add(Scale(sky, 0.35), Scale(hueC, 0.65));
    V3 lit = Add(Add(Scale(Mul(c, light), ao), Scale(V3{1.0, 0.97, 0.92}, 0.95 * coat + 0.18 * broad)),
                 Scale(rimTint, fres * wrapR * 0.9));
    // Compresses the open-ended light sum below 1; an input of 1 gives about 0.82.
    lit = {1.0 - std::exp(-1.7 * lit.x), 1.0 - std::exp(-1.7 * lit.y), 1.0 - std::exp(-1.7 * lit.z)};
    const double grey = Luma(lit);
    lit = {grey + (lit.x - grey) * 1.18, grey + (lit.y - grey) * 1.18, grey + (lit.z - grey) * 1.18};

    const double t = std::clamp(1.1 * relief, 0.0, 1.0);
    const V4 r{(c.x + (lit.x - c.x) * t) * fx.w, (c.y + (lit.y - c.y) * t) * fx.w, (c.z + (lit.z - c.z) * t) * fx.w,
               fx.w};
    const double sh = 0.55 * Smoothstep(0.05, 0.55, shadowB1) + 0.35 * Smoothstep(0.3, 0.6, shadowB2);
    // Free coverage counts here and again in the return: alpha 0.5 with a clamped strength of 0.8
    // gives a layer of 0.4 and a final alpha of 0.7.
    const double layer = std::clamp(sh * shadow, 0.0, 0.9) * (1.0 - r.w);
    return {r.x, r.y, r.z, r.w + layer * (1.0 - r.w)};
}

// Six colours per row as 0xRRGGBB; MPal depends on this row length and order.
const std::array<int, 30> kPalettes = {
    0x293a87, 0xdea02b, 0xd72f22, 0xf4f1ea, 0x111111, 0x0a0a0a,  // Classic
    0x1d3fbb, 0xe8b10e, 0xc62828, 0xffffff, 0x0d0d0d, 0xb8912f,  // Gold Frame
    0x2b2bff, 0xfff200, 0xff006e, 0xffffff, 0x000000, 0x00f0ff,  // Neon
    0x2a2a2a, 0x8c8c8c, 0x5a5a5a, 0xf0f0f0, 0x000000, 0x1a1a1a,  // Mono
    0x7aa2e3, 0xf7d774, 0xf29e9e, 0xfbf7ef, 0x3b3b58, 0x2f2f3f,  // Pastel
};

// Out-of-range arguments clamp, so palette 7, slot 9 reads entry 29, the last.
V3 MPal(int palette, int slot) {
    return Hex(kPalettes[std::clamp(palette, 0, 4) * 6 + std::clamp(slot, 0, 5)]);
}

// Starts from the square grid cell holding P and keeps the piece containing P at each split.
// Choices depend only on the id and the level, so all points of one rectangle agree on it.
Rect Bsp(V2 P, double size, double subdiv) {
    Rect r;
    r.id = {std::floor(P.x / size), std::floor(P.y / size)};
    r.org = {r.id.x * size, r.id.y * size};
    r.sz = {size, size};
    for (int i = 0; i < 4; ++i) {
        const V3 h = Hash32({r.id.x * 0.731 + 13.17 * i + 3.3, r.id.y * 0.731 + 13.17 * i + 3.3});
        // A subdiv of 1 allows all four splits; a negative one leaves the whole cell.
        if (h.x > subdiv) break;
        const double ratio = 0.3 + 0.4 * h.y;
        bool vertical;
        // A side over 1.25 times the other is cut, which limits slivers; nearer to square, the
        // hash picks the direction.
        if (r.sz.x > 1.25 * r.sz.y) {
            vertical = true;
        } else if (r.sz.y > 1.25 * r.sz.x) {
            vertical = false;
        } else {
            vertical = h.z < 0.5;
        }
        if (vertical) {
            const double sx = r.sz.x * ratio;
            if (P.x < r.org.x + sx) {
                r.sz.x = sx;
                // The new id seeds the next hash. From (2, 3) the four cases give (4, 13), (5,
                // 13), (7, 6) and (9, 7).
                r.id = {2.0 * r.id.x, 2.0 * r.id.y + 7.0};
            } else {
                r.org.x += sx;
                r.sz.x -= sx;
                r.id = {2.0 * r.id.x + 1.0, 2.0 * r.id.y + 7.0};
            }
        } else {
            const double sy = r.sz.y * ratio;
            if (P.y < r.org.y + sy) {
                r.sz.y = sy;
                r.id = {2.0 * r.id.x + 3.0, 2.0 * r.id.y};
            } else {
                r.org.y += sy;
                r.sz.y -= sy;
                r.id = {2.0 * r.id.x + 5.0, 2.0 * r.id.y + 1.0};
            }
        }
    }
    return r;
}

// For evenly spread input the slots get 45, 20, 10, 15 and 10 percent; the sixth palette entry is
// not reachable from here.
int SlotFor(double hy) {
    if (hy < 0.45) return 0;
    if (hy < 0.65) return 1;
    if (hy < 0.75) return 2;
    if (hy < 0.9) return 3;
    return 4;
}

V3 TileColour(V2 tid, int palette, V3 picture, double time, double shuffle, double imageAmount, int* slot) {
    // The per-tile offset staggers the changes: a hash of 0.3 at shuffle 0.5 first steps at time
    // 1.6.
    const double e = std::floor(time * shuffle + 4.0 * Hash21(tid));
    const V3 h = Hash32({tid.x + 17.1 * e, tid.y + 17.1 * e});
    const double L = Luma(picture);
    if (h.x < imageAmount) {
        // -1 marks a tile showing the picture's brightness instead of a palette slot.
        if (slot) *slot = -1;
        const double g = Smoothstep(0.04, 0.85, L);
        const V3 white = MPal(palette, 3);
        return {g * (0.75 + 0.25 * white.x), g * (0.75 + 0.25 * white.y), g * (0.75 + 0.25 * white.z)};
    }
    const int s = SlotFor(h.y);
    if (slot) *slot = s;
    const V3 c = MPal(palette, s);
    // Shade reaches 1 at a luma of 0.6875, so brighter pictures lift the palette colour above its
    // own value.
    const double shade = 0.6975 + 0.44 * L;
    return {c.x * shade, c.y * shade, c.z * shade};
}

// Gives 1 at the border and 0 inside. With bw 3 and px 1 the line is full up to 2.25, half at 3
// and gone at 3.75.
double FrameLine(V2 P, V2 org, V2 sz, double bw, double px) {
    const double dx = std::min(P.x - org.x, org.x + sz.x - P.x);
    const double dy = std::min(P.y - org.y, org.y + sz.y - P.y);
    return 1.0 - Smoothstep(bw - 0.75 * px, bw + 0.75 * px, std::min(dx, dy));
}

}  // namespace ref

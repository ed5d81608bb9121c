/*
 * Paints a looping animated figure in software, with each frame a function of time and image size
 * alone, so frames can be drawn in any order. MotionAt turns seconds into a few angles and
 * envelopes, BuildFigure turns those into limbs placed on screen, and DrawPerformer sorts the
 * limbs by depth for DrawLimb to shade and blend. PerformerPoseAt uses the same first two steps,
 * so its points agree with the picture for the same time and aspect. Lengths are in frame heights,
 * with y rising from row 0.
 */
#include "tools/render/Performer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalise(Vec3 a) {
    const double l = std::sqrt(Dot(a, a));
    // A vector too short to have a direction becomes straight up instead of dividing by zero.
    return l > 1e-12 ? a * (1.0 / l) : Vec3{0, 1, 0};
}

double Clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
// Eases from 0 to 1 with no slope at either end. e0 and e1 must differ, since their distance is a
// divisor.
double SmoothStep(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Also has no curvature at its ends, so a movement driven by it starts and stops without a jolt in
// acceleration.
double SmootherStep(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * t * (t * (t * 6 - 15) + 10);
}
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// The timeline of one half cycle; the second half is the first mirrored.
struct Motion {
    double rootX = 0;  // fraction of the frame width
    // Radians: 0 faces the camera, +pi/2 faces the right of the picture.
    double yaw = 0;
    // walk fades the gait in and out between 0 and 1; walkPhase keeps running outside the walk,
    // where the zero envelope cancels it.
    double walk = 0, walkPhase = 0;
    double swing = 0;  // windmill envelope
    double armA = 0, armB = 0;  // frontal-plane angles, 0 hanging down
    bool still = false;
};

constexpr double kStartX = 0.36, kEndX = 0.62;

Motion MotionAt(double seconds) {
    double t = std::fmod(seconds, kPerformerCycle);
    // fmod keeps the sign of its input, so a negative time is moved up into the cycle.
    if (t < 0) t += kPerformerCycle;
    const bool mirrored = t >= kPerformerCycle / 2;
    const double u = mirrored ? t - kPerformerCycle / 2 : t;
    const double dir = mirrored ? -1.0 : 1.0;
    Motion m;
    // 0 .. 0.70 still; turn and walk to 2.3; turn back; windmill 2.45 .. 3.35; still.
    const double turnOut = SmoothStep(0.70, 0.95, u), turnBack = SmoothStep(2.15, 2.45, u);
    // At u = 1.5 turnOut is 1 and turnBack is 0, giving a full quarter turn: to the right in the
    // first half, to the left in the second.
    m.yaw = dir * kPi / 2 * (turnOut - turnBack);
    m.walk = SmoothStep(0.70, 0.95, u) * (1 - SmoothStep(2.0, 2.3, u));
    // Counted from 0.7, where the walk begins, so the first step starts with the legs together;
    // 1.8 is gait cycles per second.
    m.walkPhase = 2 * kPi * 1.8 * (u - 0.7);
    const double progress = SmootherStep(0.80, 2.25, u);
    // The return trip starts at 0.62, where the outward one ended, so the figure does not jump
    // between halves.
    m.rootX = mirrored ? Mix(kEndX, kStartX, progress) : Mix(kStartX, kEndX, progress);
    m.swing = SmoothStep(2.45, 2.60, u) * (1 - SmoothStep(3.20, 3.35, u));
    // Two full turns of each arm, mirrored, fastest in the middle.
    const double turns = 4 * kPi * SmootherStep(2.45, 3.35, u);
    m.armA = -0.22 + dir * turns;
    m.armB = 0.22 - dir * turns;
    m.still = u < 0.70 || u >= 3.35;
    return m;
}

enum Material { kSkin, kHead, kTorso, kSleeve, kTrousers, kShoe };

// A round cone between two points with linearly varying radius, in body space
// first and then on screen (x, y in frame heights, z towards the camera).
struct Limb {
    Vec3 a, b;
    double ra = 0, rb = 0;
    Material material = kSkin;
    double texture = 0;  // offset of the along-limb texture coordinate
};

struct Figure {
    std::vector<Limb> limbs;
    // Kept apart from the limbs because PerformerPoseAt reports them.
    Vec3 handA, handB, head;
    double yaw = 0;
};

// All angles at zero give (0, -1, 0), a hanging arm; a frontal angle of pi/2 points it along +x.
// Both steps preserve length, so the result is a unit vector.
Vec3 ArmDirection(double frontal, double forward, double sagittal) {
    // A cone in front of the body for the windmill, then the walking swing
    // about the shoulder axis.
    Vec3 d{std::sin(frontal) * std::cos(forward), -std::cos(frontal) * std::cos(forward), std::sin(forward)};
    const double c = std::cos(sagittal), s = std::sin(sagittal);
    // Positive angles carry a hanging arm forward, towards +z.
    return {d.x, d.y * c + d.z * s, -d.y * s + d.z * c};
}

// Takes the part of +z at right angles to the upper arm and rotates towards it, so upper must have
// unit length. A hanging arm with a bend of 0.25 becomes about (0, -0.97, 0.25).
Vec3 BendForward(Vec3 upper, double bend) {
    Vec3 forward = Vec3{0, 0, 1} - upper * upper.z;
    // An arm lying along z has no such part; the y axis then sets the bending direction.
    if (Dot(forward, forward) < 1e-6) forward = Vec3{0, 1, 0} - upper * upper.y;
    forward = Normalise(forward);
    return Normalise(upper * std::cos(bend) + forward * std::sin(bend));
}

// Assembles the body around x = 0 facing +z, and only at the end turns it and moves it into the
// picture. The order in which limbs are added matters too, as it settles ties in DrawPerformer's
// depth sort.
Figure BuildFigure(const Motion& m, double aspect) {
    constexpr double kFloor = 0.05, kAnkle = 0.025, kThigh = 0.185, kShin = 0.175;
    constexpr double kUpperArm = 0.125, kForearm = 0.115;
    const double w = m.walk, phi = m.walkPhase;

    const double legA = -0.42 * w * std::sin(phi), legB = -legA;
    // cos(phi) is negative while leg A swings forward, so the knee folds then and is nearly
    // straight on the way back. At phi = pi in full walk, knee A is at 0.73 and knee B at 0.08.
    const double kneeA = w * (0.08 + 0.65 * std::max(0.0, -std::cos(phi)));
    const double kneeB = w * (0.08 + 0.65 * std::max(0.0, std::cos(phi)));
    auto drop = [&](double leg, double knee) { return kThigh * std::cos(leg) + kShin * std::cos(leg - knee); };
    // The leg reaching lower carries the body: its ankle sits at 0.075 and the other is no lower.
    // Standing still, both reach 0.36, so the pelvis is at 0.435.
    const double pelvisY = kFloor + kAnkle + std::max(drop(legA, kneeA), drop(legB, kneeB));

    Figure f;
    auto add = [&](Vec3 a, Vec3 b, double ra, double rb, Material mat, double tex) {
        f.limbs.push_back(Limb{a, b, ra, rb, mat, tex});
    };

    // Legs.
    for (int side = 0; side < 2; ++side) {
        const double sx = side == 0 ? -1.0 : 1.0;
        const double leg = side == 0 ? legA : legB, knee = side == 0 ? kneeA : kneeB;
        const Vec3 hip{0.045 * sx, pelvisY, 0};
        const Vec3 kneePos = hip + Vec3{0, -std::cos(leg), std::sin(leg)} * kThigh;
        const Vec3 ankle = kneePos + Vec3{0, -std::cos(leg - knee), std::sin(leg - knee)} * kShin;
        add(hip, kneePos, 0.047, 0.036, kTrousers, 0.3 * side);
        // Starting the texture where the thigh ended continues the cloth pattern across the knee;
        // the 0.3 per side makes the legs differ.
        add(kneePos, ankle, 0.036, 0.026, kTrousers, 0.3 * side + kThigh);
        add(ankle, ankle + Vec3{0, -0.012, 0.06}, 0.024, 0.019, kShoe, 0);
    }
    // Pelvis and torso: two halves side by side, so a turn narrows the body.
    const double lean = 0.025 * w;
    add(Vec3{-0.045, pelvisY, 0}, Vec3{0.045, pelvisY, 0}, 0.055, 0.055, kTrousers, 0.7);
    for (int side = 0; side < 2; ++side) {
        const double sx = side == 0 ? -1.0 : 1.0;
        add(Vec3{0.028 * sx, pelvisY + 0.03, 0}, Vec3{0.036 * sx, pelvisY + 0.2, lean}, 0.052, 0.058, kTorso, 0);
    }
    add(Vec3{0, pelvisY + 0.22, lean}, Vec3{0, pelvisY + 0.26, lean * 1.2}, 0.022, 0.02, kSkin, 0);
    const Vec3 head{0, pelvisY + 0.305, lean * 1.3};
    add(head, head, 0.048, 0.048, kHead, 0);
    // Equal end points make a ball. This one reaches past the front of the head, so it shows in
    // profile.
    add(head + Vec3{0, -0.006, 0.046}, head + Vec3{0, -0.006, 0.046}, 0.011, 0.011, kSkin, 0.5);
    f.head = head;

    // Arms: hanging with a walking swing, or windmilling in front of the body.
    const double forward = 0.35 * m.swing;
    // The elbow bends by 0.25 at rest and 0.45 in full walk, and is almost straight at 0.08 during
    // the windmill.
    const double elbow = Mix(0.25 + 0.2 * w, 0.08, m.swing);
    for (int side = 0; side < 2; ++side) {
        const double sx = side == 0 ? -1.0 : 1.0;
        // Opposite in sign to the leg on the same side, so arms and legs counter-swing.
        const double swingAngle = (side == 0 ? 0.45 : -0.45) * w * std::sin(phi);
        const Vec3 shoulder{0.088 * sx, pelvisY + 0.205, lean};
        const Vec3 upper = ArmDirection(side == 0 ? m.armA : m.armB, forward, swingAngle);
        const Vec3 elbowPos = shoulder + upper * kUpperArm;
        const Vec3 lower = BendForward(upper, elbow);
        const Vec3 wrist = elbowPos + lower * kForearm;
        const Vec3 hand = wrist + lower * 0.022;
        add(shoulder, elbowPos, 0.033, 0.027, kSleeve, 0.2 * side);
        add(elbowPos, wrist, 0.025, 0.019, kSkin, 0.2 * side);
        add(hand, hand, 0.026, 0.026, kSkin, 0.1 + 0.2 * side);
        (side == 0 ? f.handA : f.handB) = hand;
    }

    // Into the picture: turn about the vertical axis, place on the floor line.
    const double c = std::cos(m.yaw), s = std::sin(m.yaw);
    // Converts a fraction of the width to frame heights: 0.36 in a 16:9 picture becomes 0.64.
    const double rootX = m.rootX * aspect;
    // Turns about the body's axis before shifting; a positive yaw carries the front, +z, towards
    // +x.
    auto place = [&](Vec3 p) { return Vec3{rootX + p.x * c + p.z * s, p.y, -p.x * s + p.z * c}; };
    for (Limb& l : f.limbs) {
        l.a = place(l.a);
        l.b = place(l.b);
    }
    f.handA = place(f.handA);
    f.handB = place(f.handB);
    f.head = place(f.head);
    f.yaw = m.yaw;
    return f;
}

// Lattice value noise, deterministic and cheap.
inline double Hash(int x, int y) {
    // Unsigned arithmetic wraps by definition, so negative lattice coordinates are fine too.
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}
// Blends the hashes of the four surrounding lattice points, giving 0 to 1. floor, unlike a plain
// cast, keeps cells evenly spaced below zero, which across reaches.
double Noise(double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    double tx = x - fx, ty = y - fy;
    // Flattens the slope at lattice points, so cell borders do not show as creases.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = Mix(Hash(ix, iy), Hash(ix + 1, iy), tx);
    const double b = Mix(Hash(ix, iy + 1), Hash(ix + 1, iy + 1), tx);
    return Mix(a, b, ty);
}

struct Rgb {
    double r, g, b;
};
Rgb MixRgb(Rgb a, Rgb b, double t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

constexpr Rgb kSkinTone{0.86, 0.63, 0.50};
constexpr Rgb kHair{0.16, 0.10, 0.07};
constexpr Rgb kShirt{0.80, 0.24, 0.17};
constexpr Rgb kStripe{0.93, 0.86, 0.70};
constexpr Rgb kDenim{0.17, 0.24, 0.45};
constexpr Rgb kShoeTone{0.11, 0.11, 0.12};

// Surface colour of a limb point: along the limb (frame heights), across it
// (-1 .. 1) and the body-space normal for the head's features.
Rgb Albedo(const Limb& limb, double along, double across, Vec3 bodyNormal, double& shininess) {
    // Reset here because only hair and shoes set a shine.
    shininess = 0;
    switch (limb.material) {
        case kSkin:
            return MixRgb(kSkinTone, Rgb{0.75, 0.5, 0.42}, 0.35 * Noise(along * 40, across * 4 + limb.texture * 50));
        case kHead: {
            const double nx = bodyNormal.x, ny = bodyNormal.y, nz = bodyNormal.z;
            // Hair covers the top, the back and the upper sides. It is tested first, so the facial
            // features below apply only to what is left.
            if (ny > 0.42 || nz < -0.1 || (ny > 0.1 && std::fabs(nx) > 0.8)) {
                shininess = 0.25;
                return MixRgb(kHair, Rgb{0.3, 0.2, 0.12}, Noise(nx * 30, ny * 6));
            }
            // The absolute value of nx mirrors one patch centred at 0.33 into two eyes.
            if (nz > 0.75 && std::fabs(ny - 0.12) < 0.07 && std::fabs(std::fabs(nx) - 0.33) < 0.09)
                return Rgb{0.08, 0.06, 0.06};
            if (nz > 0.75 && std::fabs(nx) < 0.17 && std::fabs(ny + 0.38) < 0.045) return Rgb{0.55, 0.18, 0.16};
            return MixRgb(kSkinTone, Rgb{0.95, 0.55, 0.5}, 0.3 * Noise(nx * 12, ny * 12));
        }
        case kTorso:
        case kSleeve: {
            // The pattern repeats every 1/16 of a frame height, with the light stripe between
            // about 0.55 and 0.92 of each repeat; the noise makes its edges wavy.
            const double v = along * 16 + 0.35 * Noise(along * 20, across * 3) + limb.texture;
            const double band = v - std::floor(v);
            const double stripe = SmoothStep(0.55, 0.62, band) * (1 - SmoothStep(0.85, 0.92, band));
            const Rgb base = MixRgb(kShirt, kStripe, stripe);
            return MixRgb(base, Rgb{0.3, 0.08, 0.06}, 0.25 * Noise(along * 90, across * 14));
        }
        case kTrousers: {
            const double weave = Noise(along * 110 + across * 6, across * 10 + limb.texture * 40);
            const double fold = Noise(along * 14 + limb.texture * 9, across * 1.5);
            return MixRgb(kDenim, Rgb{0.45, 0.55, 0.75}, 0.35 * weave + 0.25 * fold);
        }
        case kShoe:
            shininess = 0.6;
            return kShoeTone;
    }
    return kSkinTone;
}

inline uint8_t ToByte(double v) {
    const double c = v <= 0 ? 0 : (v >= 1 ? 1 : v);
    return static_cast<uint8_t>(c * 255.0 + 0.5);
}

// Visits the pixels of the limb's bounding box, finds the nearest point on its screen-space axis,
// and treats the distance from it as a position on a round surface. Blending goes over what is
// already there, so the caller must draw far limbs first.
void DrawLimb(const Limb& limb, double yaw, Image& image, double edgePixels) {
    const double H = image.height;
    const Vec3 a = limb.a, b = limb.b;
    const double bax = b.x - a.x, bay = b.y - a.y;
    const double len2 = bax * bax + bay * bay;
    // The length in depth as well, so a limb pointing towards the camera keeps the scale of its
    // texture although its outline shortens.
    const double length3 = std::sqrt(Dot(b - a, b - a));
    const double rmax = std::max(limb.ra, limb.rb);
    const double pad = rmax + edgePixels / H;
    const int x0 = std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - pad) * H)));
    const int x1 = std::min(static_cast<int>(image.width) - 1, static_cast<int>(std::ceil((std::max(a.x, b.x) + pad) * H)));
    const int y0 = std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - pad) * H)));
    const int y1 = std::min(static_cast<int>(image.height) - 1, static_cast<int>(std::ceil((std::max(a.y, b.y) + pad) * H)));
    if (x0 > x1 || y0 > y1) return;

    // Light and view direction are fixed to the screen, so the shading stays put while the body
    // turns.
    static const Vec3 light = Normalise(Vec3{-0.45, 0.55, 0.7});
    static const Vec3 halfway = Normalise(light + Vec3{0, 0, 1});
    const double cy = std::cos(yaw), sy = std::sin(yaw);

    for (int j = y0; j <= y1; ++j) {
        const double py = (j + 0.5) / H;
        uint8_t* row = image.Row(static_cast<uint32_t>(j));
        for (int i = x0; i <= x1; ++i) {
            const double px = (i + 0.5) / H;
            const double dx = px - a.x, dy = py - a.y;
            // A ball, or a limb seen end on, has no axis on screen to project onto; point a then
            // serves for each pixel.
            const double h = len2 > 1e-14 ? Clamp01((dx * bax + dy * bay) / len2) : 0.0;
            const double ox = dx - bax * h, oy = dy - bay * h;
            const double dist = std::sqrt(ox * ox + oy * oy);
            const double radius = Mix(limb.ra, limb.rb, h);
            // Coverage falls from 1 to 0 over edgePixels, centred on the outline: with an edge of
            // 2.2, a pixel on the outline gets 0.5 and one 1.1 pixels outside gets 0.
            const double coverage = Clamp01(0.5 - (dist - radius) * H / edgePixels);
            if (coverage <= 0) continue;

            // Shade as a round surface: the normal leans out towards the rim.
            const double r = std::min(dist / radius, 1.0);
            // Caps the sideways part of the normal at length 1, so pixels in the soft edge beyond
            // the radius use the rim's normal.
            const double scale = dist > 1e-12 ? r / dist : 0.0;
            Vec3 n{ox * scale, oy * scale, std::sqrt(std::max(0.0, 1 - r * r))};
            const double across = len2 > 1e-14 ? (ox * -bay + oy * bax) / (std::sqrt(len2) * radius) : n.x;
            // The inverse of the turn in BuildFigure, so the face and hair follow the head.
            const Vec3 body{n.x * cy - n.z * sy, n.y, n.x * sy + n.z * cy};
            double shininess = 0;
            const Rgb albedo = Albedo(limb, limb.texture + h * length3, across, body, shininess);
            const double diffuse = std::max(0.0, Dot(n, light));
            const double highlight = shininess * std::pow(std::max(0.0, Dot(n, halfway)), 24.0);
            // Grows from nothing in the middle to full strength at the rim; the weights below tint
            // it blue.
            const double rim = 0.3 * std::pow(1 - n.z, 3.0);
            const double shade = 0.26 + 0.84 * diffuse;
            // Dims parts farther from the camera: 0.925 at z = 0, rising to 1 from z = 0.125 and
            // falling to 0.85 from z = -0.125.
            const double depth = 0.85 + 0.15 * Clamp01(0.5 + (Mix(a.z, b.z, h) + n.z * radius) * 4);
            const Rgb c{(albedo.r * shade + highlight + rim * 0.55) * depth, (albedo.g * shade + highlight + rim * 0.7) * depth,
                        (albedo.b * shade + highlight + rim * 0.9) * depth};

            // Premultiplied "over" onto what is already there.
            uint8_t* p = row + i * 4;
            const double alpha = coverage;
            const double keep = 1 - alpha;
            p[0] = ToByte(c.r * alpha + p[0] / 255.0 * keep);
            p[1] = ToByte(c.g * alpha + p[1] / 255.0 * keep);
            p[2] = ToByte(c.b * alpha + p[2] / 255.0 * keep);
            p[3] = ToByte(alpha + p[3] / 255.0 * keep);
        }
    }
}

}  // namespace

// aspect must be width over height, as DrawPerformer computes it, for the points to match. Their x
// is in frame heights, not a fraction of the width.
PerformerPose PerformerPoseAt(double seconds, double aspect) {
    const Motion m = MotionAt(seconds);
    const Figure f = BuildFigure(m, aspect);
    PerformerPose pose;
    pose.handA = {f.handA.x, f.handA.y};
    pose.handB = {f.handB.x, f.handB.y};
    pose.head = {f.head.x, f.head.y};
    pose.yaw = f.yaw;
    pose.still = m.still;
    return pose;
}

void DrawPerformer(double seconds, Image& image) {
    // DrawLimb blends with existing pixels, so the previous frame has to be cleared to transparent
    // first.
    std::fill(image.rgba.begin(), image.rgba.end(), 0);
    if (image.width == 0 || image.height == 0) return;
    const double aspect = static_cast<double>(image.width) / image.height;
    // Limbs of equal depth keep the order BuildFigure added them in, because the sort is stable;
    // when the figure stands facing the camera this decides many overlaps.
    Figure f = BuildFigure(MotionAt(seconds), aspect);
    // Painter's order: farthest limb first.
    std::stable_sort(f.limbs.begin(), f.limbs.end(),
                     [](const Limb& l, const Limb& r) { return l.a.z + l.b.z < r.a.z + r.b.z; });
    // Scales the soft edge with the picture, 2.2 pixels at 720 rows and 3.3 at 1080, but never
    // below one pixel, which keeps small images antialiased.
    const double edge = std::max(1.0, 2.2 * image.height / 720.0);
    for (const Limb& limb : f.limbs) DrawLimb(limb, f.yaw, image, edge);
}

}  // namespace render

// The body velocity pass: Lucas-Kanade flow on the mask field's signal, spread
// to neighbours and decayed, on the GPU against a double-precision reference
// and against the known motion of a synthetic body.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/glsl/FlowTerms.glsl.h"
#include "framework/glsl/Physics.glsl.h"
#include "framework/glsl/QuietAlongX.glsl.h"
#include "framework/glsl/QuietAlongY.glsl.h"
#include "framework/glsl/Signal.glsl.h"
#include "framework/glsl/VelocitySource.glsl.h"
#include "framework/AnalysisPasses.h"
#include "tests/gl/PassTestRig.h"

namespace {

using passtest::Clamp;
using passtest::Image;
using passtest::ImagesNear;
using passtest::Mix;
using passtest::PassTest;
using passtest::Quantised;
using passtest::Smoothstep;
using passtest::Vec4;

constexpr unsigned kVelocity = 0x3;  // r, g
constexpr unsigned kSignal = 0xC;    // b, a
constexpr int kW = 160, kH = 90;     // a 16:9 field, a third of the real one

struct PhysicsInputs {
    Image field;   // mask field: g soft mask, a luma
    Image phys;    // previous velocity in r, g
    Image signal;  // previous frame's field g, a in b, a
    double dt, warm;
};

// The pass in double precision, texel (x, y), stage 1 (velocity).
Vec4 VelocityReference(const PhysicsInputs& in, int x, int y) {
    const double ex = 1.0 / in.field.width, ey = 1.0 / in.field.height;
    const double u = in.field.u(x), v = in.field.v(y);
    auto sig = [&](double su, double sv) {
        const Vec4 f = in.field.sample(su, sv);
        return 0.75 * f[1] + 0.25 * f[3];
    };
    auto prevSig = [&](double su, double sv) {
        const Vec4 s = in.signal.sample(su, sv);
        return 0.75 * s[2] + 0.25 * s[3];
    };
    double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const double qu = u + i * ex * 1.5, qv = v + j * ey * 1.5;
            const double gx = (sig(qu + ex, qv) - sig(qu - ex, qv)) / (2 * ex);
            const double gy = (sig(qu, qv + ey) - sig(qu, qv - ey)) / (2 * ey);
            const double t = (sig(qu, qv) - prevSig(qu, qv)) / in.dt;
            const double w = std::exp(-(i * i + j * j) * 0.25);
            sxx += gx * gx * w;
            sxy += gx * gy * w;
            syy += gy * gy * w;
            sxt += gx * t * w;
            syt += gy * t * w;
        }
    const double tr = sxx + syy;
    const double lambda = 0.02 * tr + 0.001;
    const double det = std::max((sxx + lambda) * (syy + lambda) - sxy * sxy, 1e-6);
    double vx = Clamp(-((syy + lambda) * sxt - sxy * syt) / det, -4.0, 4.0);
    double vy = Clamp(-((sxx + lambda) * syt - sxy * sxt) / det, -4.0, 4.0);
    const double gate = Smoothstep(0.03, 0.09, std::hypot(vx, vy));
    vx *= gate;
    vy *= gate;
    const double confidence = Smoothstep(20, 200, tr) * in.warm;

    double nx = 0, ny = 0, nw = 0;
    for (int k = 0; k < 8; ++k) {
        const double a = 6.2831853 * k / 8.0;
        const double qu = u + std::cos(a) * ex * 2.5, qv = v + std::sin(a) * ey * 2.5;
        const double wm = 0.3 + Clamp(in.field.sample(qu, qv)[1], 0.0, 1.0);
        const Vec4 p = in.phys.sample(qu, qv);
        nx += p[0] * wm;
        ny += p[1] * wm;
        nw += wm;
    }
    nx /= nw;
    ny /= nw;
    const Vec4& F = in.field.at(x, y);
    const Vec4& P = in.phys.at(x, y);
    const double keep = std::exp(-in.dt * Mix(4.0, 1.5, Smoothstep(0.3, 0.7, F[1])));
    const double velX = Mix(Mix(nx, P[0], 0.35) * keep, vx, 0.6 * confidence) * in.warm;
    const double velY = Mix(Mix(ny, P[1], 0.35) * keep, vy, 0.6 * confidence) * in.warm;
    return Vec4{velX, velY, 0, 0};
}

Image VelocityReference(const PhysicsInputs& in) {
    Image out(in.field.width, in.field.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.at(x, y) = VelocityReference(in, x, y);
    return out;
}

// A disc blurred like the mask field's g (Gaussian edge, sigma 2 texels), in texels.
double SoftDisc(double x, double y, double cx, double cy, double radius) {
    return 0.5 * std::erfc((std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius) / (2.0 * std::sqrt(2.0)));
}

void SignalUniforms(gl::FFGLShader& s) { s.Set("fieldTex", 0); }

// The signal, flow-terms, velocity-source and velocity programs, and the driver's three flow draws.
class FlowRig : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        ASSERT_TRUE(Compile(signalPass, framework::glsl::kSignal));
        ASSERT_TRUE(Compile(terms, framework::glsl::kFlowTerms));
        ASSERT_TRUE(Compile(source, framework::glsl::kVelocitySource));
        ASSERT_TRUE(Compile(physics, framework::glsl::kPhysics));
    }

    // The flow terms, left in `termsTarget`. With no quiet map bound (0)
    // unit 3 reads 0: every texel is worked out.
    void DrawTerms(int w, int h, GLuint field, GLuint signal, GLuint quiet, double dt) {
        const int tw = framework::FlowTermsSide(w), th = framework::FlowTermsSide(h);
        if (!termsTarget || termsTarget->GetWidth() != tw || termsTarget->GetHeight() != th)
            termsTarget = MakeTarget(tw, th, GL_RGBA32F);
        Draw(terms, *termsTarget, {{0, field}, {2, signal}, {3, quiet}}, [&](gl::FFGLShader& s) {
            s.Set("fieldTex", 0);
            s.Set("physVTex", 2);
            s.Set("quietTex", 3);
            s.Set("fieldTexel", 1.0f / w, 1.0f / h);
            s.Set("dt", static_cast<float>(dt));
        });
    }

    // The flow draws, as the driver runs them, into target.
    void DrawVelocity(const gl::FFGLFBO& target, GLuint field, GLuint phys, GLuint signal, GLuint quiet,
                      double dt, double warm) {
        const int w = target.GetWidth(), h = target.GetHeight();
        DrawTerms(w, h, field, signal, quiet, dt);
        if (!sourceTarget || sourceTarget->GetWidth() != w || sourceTarget->GetHeight() != h)
            sourceTarget = MakeTarget(w, h, GL_RGBA16F);
        Draw(source, *sourceTarget, {{0, field}, {1, phys}}, [](gl::FFGLShader& s) {
            s.Set("fieldTex", 0);
            s.Set("physTex", 1);
        });
        Draw(physics, target, {{1, sourceTarget->GetTextureID()}, {2, termsTarget->GetTextureID()}, {3, quiet}},
             [&](gl::FFGLShader& s) {
                 s.Set("sourceTex", 1);
                 s.Set("termsTex", 2);
                 s.Set("quietTex", 3);
                 s.Set("fieldTexel", 1.0f / w, 1.0f / h);
                 s.Set("dt", static_cast<float>(dt));
                 s.Set("warm", static_cast<float>(warm));
             });
    }

    gl::FFGLShader signalPass;
    gl::FFGLShader terms;
    gl::FFGLShader source;
    gl::FFGLShader physics;
    std::unique_ptr<gl::FFGLFBO> termsTarget;
    std::unique_ptr<gl::FFGLFBO> sourceTarget;
};

class PhysicsPass : public FlowRig {
protected:
    // The draws on uploaded inputs: stage 0 the signal pass, stage 1 the velocity.
    Image Run(const PhysicsInputs& in, float stage) {
        auto field = MakeTexture(in.field, GL_RGBA16F);
        auto phys = MakeTexture(in.phys, GL_RGBA16F);
        auto signal = MakeTexture(in.signal, GL_RGBA16F);
        auto target = MakeTarget(in.field.width, in.field.height, GL_RGBA16F);
        if (stage < 0.5f)
            Draw(signalPass, *target, {{0, field->GetTextureID()}}, SignalUniforms);
        else
            DrawVelocity(*target, field->GetTextureID(), phys->GetTextureID(), signal->GetTextureID(), 0, in.dt,
                         in.warm);
        return ReadBack(*target);
    }
};

// A textured body: two overlapping soft discs, luma varying inside.
Image BodyField(double dx, double dy) {
    Image field(kW, kH);
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            const double px = x - dx, py = y - dy;
            const double g = std::max(SoftDisc(px, py, 70, 45, 14), SoftDisc(px, py, 92, 52, 9));
            const double luma = 0.5 + 0.3 * std::sin(px / 3.0) * std::cos(py / 4.0);
            field.at(x, y) = Vec4{g, g, g, g * luma};
        }
    return Quantised(field, GL_RGBA16F);
}

Image SignalOf(const Image& field) {
    Image signal(field.width, field.height);
    for (size_t i = 0; i < field.texels.size(); ++i)
        signal.texels[i] = Vec4{0, 0, field.texels[i][1], field.texels[i][3]};
    return signal;
}

Image SmoothVelocity(int w, int h) {
    Image phys(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            phys.at(x, y) = Vec4{0.4 * std::sin(x / 17.0), -0.3 * std::cos(y / 11.0), 0, 0};
    return Quantised(phys, GL_RGBA16F);
}

// Stage 0 keeps this frame's signal for the next frame's temporal derivative.
TEST_F(PhysicsPass, StageZeroWritesTheSignal) {
    const Image field = BodyField(0, 0);
    for (const double warm : {0.0, 1.0}) {
        PhysicsInputs in{field, SmoothVelocity(kW, kH), SignalOf(BodyField(1, 0)), 1.0 / 60, warm};
        const Image out = Run(in, 0.0f);
        // Copied texel for texel; llvmpipe may land one half-float step off and
        // flushes half-float subnormals.
        EXPECT_TRUE(ImagesNear(out, SignalOf(field), 1e-6, 1e-3, kSignal)) << "warm " << warm;
    }
}

// The body moved by (0.7, -0.4) texels since the stored signal; some velocity
// is already stored. Placed in the middle, and cut by the field's edges, where
// the windows reach past the edge onto the terms' border.
struct BodyPlace {
    const char* name;
    double dx, dy;  // shift of the body (centred at 70, 45) in texels
};
constexpr BodyPlace kBodyPlaces[] = {{"middle", 0, 0}, {"top left corner", -64, -41}, {"bottom right corner", 82, 41}};

TEST_F(PhysicsPass, VelocityMatchesTheReference) {
    for (const BodyPlace& b : kBodyPlaces) {
        SCOPED_TRACE(b.name);
        PhysicsInputs in{BodyField(b.dx, b.dy), SmoothVelocity(kW, kH), SignalOf(BodyField(b.dx - 0.7, b.dy + 0.4)),
                         1.0 / 60, 1.0};
        const Image out = Run(in, 1.0f);
        EXPECT_TRUE(ImagesNear(out, VelocityReference(in), 2e-3, 1e-2, kVelocity));
    }
}

// Terms texel (X, Y) holds the central differences and the frame difference
// of the clamped field at texel (X - 3, Y - 3): against the formulas in double
// precision at every texel, the three past each edge included. The tolerance
// is float rounding of differences of values near 1 divided by two texels
// (about 1e-5 here) with room; a texel off by one is wrong by the gradient's
// change over a texel, which is far larger where the body is.
TEST_F(PhysicsPass, FlowTermsCoverTheWindowsReachPastTheEdges) {
    const double dt = 1.0 / 60;
    for (const BodyPlace& b : kBodyPlaces) {
        SCOPED_TRACE(b.name);
        const Image field = BodyField(b.dx, b.dy), signal = SignalOf(BodyField(b.dx - 0.7, b.dy + 0.4));
        auto fieldTex = MakeTexture(field, GL_RGBA16F);
        auto signalTex = MakeTexture(signal, GL_RGBA16F);
        DrawTerms(kW, kH, fieldTex->GetTextureID(), signalTex->GetTextureID(), 0, dt);
        const Image out = ReadBack(*termsTarget);
        ASSERT_EQ(out.width, kW + 6);
        ASSERT_EQ(out.height, kH + 6);

        auto sig = [&](int x, int y) {
            const Vec4& f = field.clampedAt(x, y);
            return 0.75 * f[1] + 0.25 * f[3];
        };
        Image expected(out.width, out.height);
        double largest = 0;
        for (int y = -3; y < kH + 3; ++y)
            for (int x = -3; x < kW + 3; ++x) {
                const Vec4& s = signal.clampedAt(x, y);
                const double gx = (sig(x + 1, y) - sig(x - 1, y)) * kW / 2;
                const double gy = (sig(x, y + 1) - sig(x, y - 1)) * kH / 2;
                expected.at(x + 3, y + 3) = Vec4{gx, gy, (sig(x, y) - (0.75 * s[2] + 0.25 * s[3])) / dt, 0};
                largest = std::max({largest, std::abs(gx), std::abs(gy)});
            }
        ASSERT_GT(largest, 20.0);  // the body's edge is in the field
        EXPECT_TRUE(ImagesNear(out, expected, 1e-3, 1e-4, 0x7));
    }
}

TEST_F(PhysicsPass, WarmUpWritesZeroVelocity) {
    PhysicsInputs in{BodyField(0, 0), SmoothVelocity(kW, kH), SignalOf(BodyField(-1, 0)), 1.0 / 60, 0.0};
    EXPECT_TRUE(ImagesNear(Run(in, 1.0f), Image(kW, kH), 0.0, 0.0, kVelocity));
}

// A ramp of slope 5 per uv (0..1 over a fifth of the field) that brightens by
// delta within dt: with no stored velocity and full confidence the output is
// 0.6 of the flow against the ramp, vn = -(delta / dt) / (5 * 1.02), the 1.02
// being the regularisation. Fast flow is clamped to 4 uv/s per component,
// flow below 0.09 uv/s is faded out and below 0.03 uv/s dropped.
struct RampCase {
    bool alongX;
    double delta, dt;
};

TEST_F(PhysicsPass, FlowIsClampedAndSlowFlowIsGated) {
    const RampCase cases[] = {
        {true, 0.1, 1.0 / 240},   // 4.7 uv/s, clamped to 4
        {false, 0.1, 1.0 / 240},  // the same along y
        {true, 1.0 / 256, 1.0 / 60},  // 0.046 uv/s, faded
        {true, 1.0 / 512, 1.0 / 60},  // 0.023 uv/s, dropped
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.alongX ? "x" : "y") << " ramp brightening by " << c.delta
                                          << " in " << c.dt << " s");
        Image field(kW, kH), signal(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double s = Clamp(5.0 * ((c.alongX ? field.u(x) : field.v(y)) - 0.4), 0.0, 1.0);
                field.at(x, y) = Vec4{s, s, s, s};
                signal.at(x, y) = Vec4{0, 0, s - c.delta, s - c.delta};
            }
        PhysicsInputs in{Quantised(field, GL_RGBA16F), Image(kW, kH), Quantised(signal, GL_RGBA16F), c.dt, 1.0};
        const Image out = Run(in, 1.0f);
        EXPECT_TRUE(ImagesNear(out, VelocityReference(in), 2e-3, 1e-2, kVelocity));

        const double vn = -(c.delta / c.dt) / (5.0 * 1.02);
        const double flow = Clamp(vn, -4.0, 4.0) * Smoothstep(0.03, 0.09, std::min(std::abs(vn), 4.0));
        // Inside the ramp, away from its ends by more than the window.
        const int lo = c.alongX ? 70 : 41, hi = c.alongX ? 89 : 49;
        for (int i = lo; i <= hi; ++i) {
            const Vec4& t = c.alongX ? out.at(i, 30) : out.at(30, i);
            EXPECT_NEAR(t[c.alongX ? 0 : 1], 0.6 * flow, 5e-3 * std::abs(flow) + 2e-4) << i;
            EXPECT_NEAR(t[c.alongX ? 1 : 0], 0.0, 1e-3) << i;
        }
    }
}

// No flow on a still body: the stored velocity fades by exp(-dt * 1.5) inside
// the body (mask g >= 0.7) and by exp(-dt * 4) outside it (g <= 0.3). The body
// is flat inside, so the measured zero flow has no confidence there; where the
// signal has structure it would also pull the velocity towards 0.
TEST_F(PhysicsPass, StillBodyKeepsItsVelocityLonger) {
    const double dt = 1.0 / 30;
    Image field(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double g = SoftDisc(x, y, 70, 45, 16);
            field.at(x, y) = Vec4{g, g, g, 0.6 * g};
        }
    field = Quantised(field, GL_RGBA16F);
    PhysicsInputs in{field, Image(kW, kH, Vec4{0.5, -0.25, 0, 0}), SignalOf(field), dt, 1.0};
    const Image out = Run(in, 1.0f);
    EXPECT_TRUE(ImagesNear(out, VelocityReference(in), 1e-3, 1e-3, kVelocity));
    const Vec4& centre = out.at(69, 44);
    const Vec4& far = out.at(10, 10);
    ASSERT_GE(field.at(69, 44)[1], 0.7);
    ASSERT_LE(field.at(10, 10)[1], 0.3);
    EXPECT_NEAR(centre[0], 0.5 * std::exp(-1.5 * dt), 1e-3);
    EXPECT_NEAR(centre[1], -0.25 * std::exp(-1.5 * dt), 1e-3);
    EXPECT_NEAR(far[0], 0.5 * std::exp(-4.0 * dt), 1e-3);
    EXPECT_NEAR(far[1], -0.25 * std::exp(-4.0 * dt), 1e-3);
}

// Where neither frame holds signal within the reach of any flow window of a
// 2x2 block, the window test lets the velocity skip the block's flow sums,
// which would add only zeros. The skip must not show: the velocity with the
// driver's quiet map equals the one worked out everywhere, bit for bit. Lone
// texels of signal, one in each frame, put the edge of some windows' reach on
// the only signal they see, on both sides of a block's pair of texels.
TEST_F(PhysicsPass, QuietWindowsSkipOnlyWhatAddsNothing) {
    Image field = BodyField(0, 0), signal = SignalOf(BodyField(-0.7, 0.4));
    field.at(20, 70) = Vec4{0, 0, 0, 0.25};
    signal.at(140, 15) = Vec4{0, 0, 0.5, 0};
    const PhysicsInputs in{field, SmoothVelocity(kW, kH), signal, 1.0 / 60, 1.0};

    gl::FFGLShader quietSteps[2];
    ASSERT_TRUE(Compile(quietSteps[0], framework::glsl::kQuietAlongX));
    ASSERT_TRUE(Compile(quietSteps[1], framework::glsl::kQuietAlongY));
    auto fieldTex = MakeTexture(in.field, GL_RGBA16F);
    auto physTex = MakeTexture(in.phys, GL_RGBA16F);
    auto signalTex = MakeTexture(in.signal, GL_RGBA16F);
    const int qw = framework::QuietMapSide(kW), qh = framework::QuietMapSide(kH);
    auto held = MakeTarget(kW, kH, GL_RGBA16F), alongX = MakeTarget(qw, qh, GL_RGBA8),
         quiet = MakeTarget(qw, qh, GL_RGBA8);
    Draw(signalPass, *held, {{0, fieldTex->GetTextureID()}, {2, signalTex->GetTextureID()}},
         [](gl::FFGLShader& s) {
             s.Set("fieldTex", 0);
             s.Set("physVTex", 2);
         });
    const std::pair<const gl::FFGLFBO*, const gl::FFGLFBO*> steps[2] = {{held.get(), alongX.get()},
                                                                              {alongX.get(), quiet.get()}};
    for (int axis = 0; axis < 2; ++axis)
        Draw(quietSteps[axis], *steps[axis].second, {{0, steps[axis].first->GetTextureID()}},
             [](gl::FFGLShader& s) { s.Set("src", 0); });

    auto velocity = [&](GLuint quietMap) {
        auto target = MakeTarget(kW, kH, GL_RGBA16F);
        DrawVelocity(*target, fieldTex->GetTextureID(), physTex->GetTextureID(), signalTex->GetTextureID(), quietMap,
                     in.dt, in.warm);
        return ReadBack(*target);
    };
    const Image skipping = velocity(quiet->GetTextureID());
    EXPECT_TRUE(ImagesNear(skipping, velocity(0), 0.0, 0.0, kVelocity));

    // The map marks most of the field quiet, but never a block with a window
    // within reach (-5 to 6 texels) of signal; a block just out of reach is quiet.
    const Image map = ReadBack(*quiet);
    ASSERT_EQ(map.width, (kW + 1) / 2);
    ASSERT_EQ(map.height, (kH + 1) / 2);
    int quietBlocks = 0;
    for (const Vec4& t : map.texels) quietBlocks += t[0] == 1.0;
    EXPECT_GT(quietBlocks, qw * qh / 3);
    EXPECT_LT(quietBlocks, qw * qh);
    for (auto [cx, cy] : {std::pair<int, int>{20, 70}, {140, 15}}) {
        for (int y = cy - 6; y <= cy + 5; ++y)
            for (int x = cx - 6; x <= cx + 5; ++x) EXPECT_EQ(map.at(x / 2, y / 2)[0], 0.0) << x << ", " << y;
        EXPECT_EQ(map.at((cx + 8) / 2, cy / 2)[0], 1.0) << cx << ", " << cy;
    }
}

// ---------------------------------------------------------------------------
// A body moving at a constant speed, run frame by frame as the driver does:
// the signal and both flow draws per frame into ping-pong pairs, two warm-up
// frames first.

struct FlowStats {
    double meanX = 0, meanY = 0;          // mean recovered velocity inside the body, uv/s
    double minRatio = 1e9, maxRatio = 0;  // |v| / |truth| per texel
    double worstCos = 1;                  // smallest cos(angle to truth) per texel
    int texels = 0;
};

class BodyFlow : public FlowRig {
protected:
    // Runs `frames` frames of a soft disc (radius 12 texels, mask in g, luma 0.6 in a)
    // moving by (vx, vy) texels per frame, and measures the last frame inside the body.
    FlowStats Run(int w, int h, double vx, double vy, double dt, int frames) {
        std::unique_ptr<gl::FFGLFBO> phys[2], signal[2];
        for (int i = 0; i < 2; ++i) {
            phys[i] = MakeTarget(w, h, GL_RGBA16F);
            signal[i] = MakeTarget(w, h, GL_RGBA16F);
            phys[i]->ClearToZero();
            signal[i]->ClearToZero();
        }
        auto field = MakeTarget(w, h, GL_RGBA16F);
        int physIdx = 0, physWarm = 2;
        const double endX = w * 0.5, endY = h * 0.5;
        Image current;
        for (int f = 0; f < frames; ++f) {
            const double cx = endX - vx * (frames - 1 - f), cy = endY - vy * (frames - 1 - f);
            current = Image(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double g = SoftDisc(x, y, cx, cy, 12.0);
                    current.at(x, y) = Vec4{g, g, g, 0.6 * g};
                }
            Upload(*field, current);
            const float warm = physWarm < 1 ? 1.0f : 0.0f;
            const int next = 1 - physIdx;
            Draw(signalPass, *signal[next], {{0, field->GetTextureID()}}, SignalUniforms);
            DrawVelocity(*phys[next], field->GetTextureID(), phys[physIdx]->GetTextureID(),
                         signal[physIdx]->GetTextureID(), 0, dt, warm);
            physIdx = next;
            if (physWarm > 0) --physWarm;
        }
        const Image velocity = ReadBack(*phys[physIdx]);
        const double tx = vx / w / dt, ty = vy / h / dt;  // truth in uv/s
        const double truth = std::hypot(tx, ty);
        FlowStats stats;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (current.at(x, y)[1] <= 0.5) continue;
                const double ux = velocity.at(x, y)[0], uy = velocity.at(x, y)[1];
                const double length = std::hypot(ux, uy);
                stats.meanX += ux;
                stats.meanY += uy;
                stats.minRatio = std::min(stats.minRatio, length / truth);
                stats.maxRatio = std::max(stats.maxRatio, length / truth);
                stats.worstCos = std::min(stats.worstCos, length > 0 ? (ux * tx + uy * ty) / (length * truth) : -1.0);
                ++stats.texels;
            }
        stats.meanX /= std::max(stats.texels, 1);
        stats.meanY /= std::max(stats.texels, 1);
        return stats;
    }
};

struct MotionCase {
    double vx, vy;  // texels per frame
};

::testing::AssertionResult Report(const char* field, const MotionCase& c, const FlowStats& s, double tx, double ty) {
    std::printf("  %s field, body moving (%.2f, %.2f) texels/frame = (%.4f, %.4f) uv/s: mean (%.4f, %.4f) = "
                "%.0f %% of the speed, per texel |v|/|truth| %.2f..%.2f, worst angle %.1f deg (%d texels)\n",
                field, c.vx, c.vy, tx, ty, s.meanX, s.meanY, 100 * std::hypot(s.meanX, s.meanY) / std::hypot(tx, ty),
                s.minRatio, s.maxRatio, std::acos(std::min(1.0, s.worstCos)) * 57.29578, s.texels);
    if (s.texels < 300) return ::testing::AssertionFailure() << "only " << s.texels << " texels inside the body";
    return ::testing::AssertionSuccess();
}

// On a square field uv units are isotropic: in every direction the mean
// velocity inside the body is within 30 % of the truth and every texel points
// the way the body moves (within 37 degrees).
TEST_F(BodyFlow, RecoversTheVelocityOfAMovingBody) {
    const int w = 120, h = 120;
    const double dt = 1.0 / 60;
    const MotionCase cases[] = {{1.0, 0.0}, {0.0, -1.0}, {0.7, 0.7}, {-0.5, 0.25}, {2.0, 0.0}};
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "moving (" << c.vx << ", " << c.vy << ") texels per frame");
        const FlowStats s = Run(w, h, c.vx, c.vy, dt, 16);
        const double tx = c.vx / w / dt, ty = c.vy / h / dt;
        ASSERT_TRUE(Report("120x120", c, s, tx, ty));
        EXPECT_LE(std::hypot(s.meanX - tx, s.meanY - ty), 0.3 * std::hypot(tx, ty));
        EXPECT_GE(s.worstCos, 0.8);
    }
}

// On a 16:9 field the gradients, in uv units, weigh x by (16/9)^2 against y,
// so the regularisation and the edge-only (aperture) flow of a round body
// favour x: horizontal motion is recovered within 30 %, vertical motion comes
// out at roughly two thirds of its speed.
TEST_F(BodyFlow, WideFieldFavoursHorizontalMotion) {
    const int w = kW, h = kH;
    const double dt = 1.0 / 60;
    for (const MotionCase& c : {MotionCase{1.0, 0.0}, MotionCase{-2.0, 0.0}}) {
        const FlowStats s = Run(w, h, c.vx, c.vy, dt, 16);
        const double tx = c.vx / w / dt;
        ASSERT_TRUE(Report("160x90", c, s, tx, 0.0));
        EXPECT_NEAR(s.meanX, tx, 0.3 * std::abs(tx));
        EXPECT_NEAR(s.meanY, 0.0, 0.01 * std::abs(tx));
        EXPECT_GE(s.worstCos, 0.8);
    }
    const MotionCase vertical{0.0, -1.0};
    const FlowStats s = Run(w, h, vertical.vx, vertical.vy, dt, 16);
    const double ty = vertical.vy / h / dt;
    ASSERT_TRUE(Report("160x90", vertical, s, 0.0, ty));
    EXPECT_NEAR(s.meanX, 0.0, 0.01 * std::abs(ty));
    EXPECT_GE(s.meanY / ty, 0.55);
    EXPECT_LE(s.meanY / ty, 1.0);
}

}  // namespace

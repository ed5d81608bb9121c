// The passes that watch the input over time: alpha stabilisation, the motion
// reveal trail and the motion field, on the GPU against hand values and
// double-precision references.
#include <string>
#include <vector>

#include "framework/glsl/Motion.glsl.h"
#include "framework/glsl/Reveal.glsl.h"
#include "framework/glsl/Stab.glsl.h"
#include "framework/glsl/StabWhole.glsl.h"
#include "tests/gl/PassTestRig.h"

namespace {

using passtest::Clamp;
using passtest::Image;
using passtest::ImagesNear;
using passtest::Luma;
using passtest::Mix;
using passtest::PassTest;
using passtest::Quantised;
using passtest::Smoothstep;
using passtest::Vec4;

constexpr double kByte = 1.0 / 255.0;

Vec4 Px(double r, double g, double b, double a) { return Vec4{r * a, g * a, b * a, a}; }

// Deterministic premultiplied content: colour <= alpha.
Image RandomPremultiplied(int w, int h, uint32_t seed) {
    Image image(w, h);
    auto next = [&] { return ((seed = seed * 1664525u + 1013904223u) >> 8) / double(1 << 24); };
    for (Vec4& t : image.texels) {
        const double a = next() < 0.2 ? next() * 0.03 : next();
        t = Px(next(), next(), next(), a);
    }
    return image;
}

// ---------------------------------------------------------------------------
// Stabilisation

Vec4 StabReference(const Vec4& c, const Vec4& p, double amin, double warm) {
    const bool history = warm > 0.5;
    const double k = Clamp(amin + Smoothstep(0.1, 0.45, std::abs(c[3] - p[3])), 0.0, 1.0);
    const double alpha = history ? Mix(p[3], c[3], k) : c[3];
    Vec4 out{0, 0, 0, alpha};
    for (int i = 0; i < 3; ++i) {
        const double straight = c[3] > 0.02 ? c[i] / c[3] : (history && p[3] > 1e-3) ? p[i] / p[3] : 0.0;
        out[i] = straight * alpha;
    }
    return out;
}

// The two builds: the input sampled filtered, or read texel for texel.
struct StabBuild {
    const char* name;
    const char* fragment;
};
const StabBuild kStabBuilds[] = {{"filtered", framework::glsl::kStab}, {"whole texels", framework::glsl::kStabWhole}};

class StabPass : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Compile(stab[i], kStabBuilds[i].fragment)) << kStabBuilds[i].name;
    }

    // RGBA8 throughout, as the stabilisation targets are; the target has the
    // previous frame's size.
    Image Run(int build, const Image& cur, const Image& prev, float amin, float warm) {
        auto input = MakeTexture(cur, GL_RGBA8);
        auto previous = MakeTexture(prev, GL_RGBA8);
        auto target = MakeTarget(prev.width, prev.height, GL_RGBA8);
        Draw(stab[build], *target, {{0, input->GetTextureID()}, {1, previous->GetTextureID()}},
             [&](gl::FFGLShader& s) {
                 s.Set("inputTexture", 0);
                 s.Set("prevTex", 1);
                 s.Set("amin", amin);
                 s.Set("warm", warm);
             });
        return ReadBack(*target);
    }

    gl::FFGLShader stab[2];
};

struct StabCase {
    const char* name;
    Vec4 cur, prev;
    float amin, warm;
    Vec4 expected;
};

TEST_F(StabPass, SteadiesAlphaAndKeepsFadingColour) {
    // prev alpha 51/255, current 5/255: the change of 0.18 blends by smoothstep alone.
    const double fadeK = Smoothstep(0.1, 0.45, 46 * kByte);
    const double fadeAlpha = Mix(51 * kByte, 5 * kByte, fadeK);
    const StabCase cases[] = {
        {"an alpha drop of 0.5 is taken at once", Px(0.6, 0.6, 0.6, 0.5), Px(0.6, 0.6, 0.6, 1), 0.28f, 1.0f,
         Px(0.6, 0.6, 0.6, 0.5)},
        {"an alpha drop of 0.1 follows at amin", Px(0.6, 0.6, 0.6, 0.9), Px(0.6, 0.6, 0.6, 1), 0.28f, 1.0f,
         Px(0.6, 0.6, 0.6, 0.972)},
        {"colour is this frame's while alpha is above 0.02", Px(1, 0, 0, 0.9), Px(0, 1, 0, 1), 0.28f, 1.0f,
         Px(1, 0, 0, 0.972)},
        {"vanishing alpha keeps the previous colour", Px(1, 0, 0, 5 * kByte), Px(0.2, 0.6, 1, 51 * kByte), 0.0f,
         1.0f, Px(0.2, 0.6, 1, fadeAlpha)},
        {"amin 1 passes the input", Px(0.9, 0.2, 0.1, 0.6), Px(0.3, 0.3, 0.3, 1), 1.0f, 1.0f,
         Px(0.9, 0.2, 0.1, 0.6)},
        {"warm-up passes the current frame", Px(0.5, 0.25, 1, 0.4), Px(0, 1, 0, 1), 0.28f, 0.0f,
         Px(0.5, 0.25, 1, 0.4)},
        {"warm-up ignores the previous colour", Px(1, 1, 1, 3 * kByte), Px(0, 1, 0, 1), 0.28f, 0.0f,
         Vec4{0, 0, 0, 3 * kByte}},
    };
    for (int build = 0; build < 2; ++build)
        for (const StabCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << kStabBuilds[build].name << ": " << c.name);
            const Image out = Run(build, Image(4, 4, c.cur), Image(4, 4, c.prev), c.amin, c.warm);
            // Inputs and output are stored in 8 bits.
            EXPECT_TRUE(ImagesNear(out, Image(4, 4, c.expected), 1.5 * kByte));
        }
}

TEST_F(StabPass, MatchesTheReferenceTexelByTexel) {
    const Image cur = Quantised(RandomPremultiplied(24, 12, 7), GL_RGBA8);
    const Image prev = Quantised(RandomPremultiplied(24, 12, 99), GL_RGBA8);
    for (int build = 0; build < 2; ++build)
        for (const float warm : {0.0f, 1.0f}) {
            Image expected(cur.width, cur.height);
            for (size_t i = 0; i < cur.texels.size(); ++i)
                expected.texels[i] = StabReference(cur.texels[i], prev.texels[i], 0.28, warm);
            // The output rounds to 8 bits.
            EXPECT_TRUE(ImagesNear(Run(build, cur, prev, 0.28f, warm), Quantised(expected, GL_RGBA8), 1.01 * kByte))
                << kStabBuilds[build].name << ", warm " << warm;
        }
}

// A target smaller than the input (a reduced render scale): the filtered
// build samples the input between its texels, at the target's texel centres.
TEST_F(StabPass, FilteredBuildSamplesALargerInput) {
    const Image cur = Quantised(RandomPremultiplied(30, 15, 11), GL_RGBA8);
    const Image prev = Quantised(RandomPremultiplied(12, 6, 5), GL_RGBA8);
    Image expected(prev.width, prev.height);
    for (int y = 0; y < prev.height; ++y)
        for (int x = 0; x < prev.width; ++x)
            expected.at(x, y) = StabReference(cur.sample(prev.u(x), prev.v(y)), prev.at(x, y), 1.0, 1.0);
    // amin 1 passes the sample on, so no division by a small alpha magnifies
    // the filter's 8-bit rounding, which adds to the output's.
    EXPECT_TRUE(ImagesNear(Run(0, cur, prev, 1.0f, 1.0f), Quantised(expected, GL_RGBA8), 2.01 * kByte));
}

// ---------------------------------------------------------------------------
// Reveal trail

struct RevealInputs {
    Image cur, prev, hist;
    double thr, decay, warm;
};

Image RevealReference(const RevealInputs& in) {
    const int w = in.cur.width, h = in.cur.height;
    auto changed = [&](int x, int y) {
        const Vec4& c = in.cur.clampedAt(x, y);
        const Vec4& p = in.prev.clampedAt(x, y);
        const double d = std::max(std::abs(Luma(c) - Luma(p)), 0.8 * std::abs(c[3] - p[3]));
        return d >= in.thr ? 1.0 : 0.0;
    };
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double n = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) n += changed(x + i, y + j);
            const double raw = Smoothstep(2.5, 5.0, n) * in.warm;
            auto trail = [&](int dx, int dy) { return in.hist.clampedAt(x + dx, y + dy)[0]; };
            const double spread =
                0.5 * trail(0, 0) + 0.125 * (trail(2, 0) + trail(-2, 0) + trail(0, 2) + trail(0, -2));
            out.at(x, y) = Vec4{std::max(raw, spread * in.decay * in.warm), raw, 0, 1};
        }
    return out;
}

class RevealPass : public PassTest {
protected:
    static constexpr int kW = 24, kH = 16;

    void SetUp() override {
        PassTest::SetUp();
        ASSERT_TRUE(Compile(reveal, framework::glsl::kReveal));
    }

    Image Run(const RevealInputs& in) {
        auto cur = MakeTexture(in.cur, GL_RGBA8);
        auto prev = MakeTexture(in.prev, GL_RGBA8);
        auto hist = MakeTexture(in.hist, GL_RGBA8);
        auto target = MakeTarget(kW, kH, GL_RGBA8);
        Draw(reveal, *target,
             {{0, cur->GetTextureID()}, {1, prev->GetTextureID()}, {2, hist->GetTextureID()}},
             [&](gl::FFGLShader& s) {
                 s.Set("curTex", 0);
                 s.Set("prevTex", 1);
                 s.Set("histTex", 2);
                 s.Set("texel", 1.0f / kW, 1.0f / kH);
                 s.Set("thr", static_cast<float>(in.thr));
                 s.Set("decay", static_cast<float>(in.decay));
                 s.Set("warm", static_cast<float>(in.warm));
             });
        return ReadBack(*target);
    }

    // A still grey frame with the given texels changed; no trail.
    static RevealInputs Still(double thr = 0.14 - 0.11 * 0.5) {
        RevealInputs in{Image(kW, kH, Px(0.2, 0.2, 0.2, 1)), Image(kW, kH, Px(0.2, 0.2, 0.2, 1)),
                        Image(kW, kH, Vec4{0, 0, 0, 1}), thr, 0.9, 1.0};
        return in;
    }

    gl::FFGLShader reveal;
};

TEST_F(RevealPass, RawMotionNeedsAChangedNeighbourhood) {
    // Luma change of a single texel: 1 of 9 neighbours, no motion anywhere.
    RevealInputs single = Still();
    single.cur.at(10, 8) = Px(0.7, 0.7, 0.7, 1);
    const Image singleOut = Run(single);
    EXPECT_TRUE(ImagesNear(singleOut, Image(kW, kH, Vec4{0, 0, 0, 1}), 0.0));

    // A changed 3x3 block: 9 in its centre, 6 on its sides, 4 at its corners,
    // 3 beside it, 1 diagonally off a corner.
    RevealInputs block = Still();
    for (int y = 7; y <= 9; ++y)
        for (int x = 9; x <= 11; ++x) block.cur.at(x, y) = Px(0.7, 0.7, 0.7, 1);
    const Image blockOut = Run(block);
    EXPECT_EQ(blockOut.at(10, 8)[1], 1.0);
    EXPECT_EQ(blockOut.at(10, 7)[1], 1.0);
    EXPECT_NEAR(blockOut.at(9, 7)[1], Smoothstep(2.5, 5.0, 4), kByte);
    EXPECT_NEAR(blockOut.at(12, 8)[1], Smoothstep(2.5, 5.0, 3), kByte);
    EXPECT_EQ(blockOut.at(12, 10)[1], 0.0);
    EXPECT_TRUE(ImagesNear(blockOut, Quantised(RevealReference(block), GL_RGBA8), 1.01 * kByte));

    // Alpha alone counts at 0.8 of its change: 0.8 * 0.2 = 0.16 >= thr 0.085,
    // while 0.8 * 0.1 = 0.08 stays below it.
    for (const double drop : {0.2, 0.1}) {
        RevealInputs alpha = Still();
        for (int y = 7; y <= 9; ++y)
            for (int x = 9; x <= 11; ++x) alpha.cur.at(x, y) = Vec4{0.2, 0.2, 0.2, 1 - drop};
        EXPECT_EQ(Run(alpha).at(10, 8)[1], drop > 0.15 ? 1.0 : 0.0) << "alpha drop " << drop;
    }
}

TEST_F(RevealPass, StillInputDecaysAndSpreadsTheTrail) {
    RevealInputs in = Still();
    in.decay = 0.9;
    in.hist.at(6, 8) = Vec4{1, 0, 0, 1};
    for (int y = 0; y < kH; ++y)
        for (int x = 15; x < kW; ++x) in.hist.at(x, y) = Vec4{0.6, 0, 0, 1};
    const Image out = Run(in);
    EXPECT_NEAR(out.at(6, 8)[0], 0.5 * 0.9, kByte);
    for (const auto& d : {std::make_pair(2, 0), std::make_pair(-2, 0), std::make_pair(0, 2), std::make_pair(0, -2)})
        EXPECT_NEAR(out.at(6 + d.first, 8 + d.second)[0], 0.125 * 0.9, kByte);
    EXPECT_EQ(out.at(7, 8)[0], 0.0);
    // Inside a uniform trail the spread weights sum to 1: only the decay shows.
    EXPECT_NEAR(out.at(20, 8)[0], 0.6 * 0.9, kByte);
    EXPECT_TRUE(ImagesNear(out, Quantised(RevealReference(in), GL_RGBA8), 1.01 * kByte));
}

TEST_F(RevealPass, MotionAddsToTheTrailAndWarmUpShowsNeither) {
    RevealInputs in = Still();
    in.cur = Quantised(RandomPremultiplied(kW, kH, 3), GL_RGBA8);
    in.prev = Quantised(RandomPremultiplied(kW, kH, 4), GL_RGBA8);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) in.hist.at(x, y) = Vec4{((x * 5 + y * 3) % 8) / 7.0, 0, 0, 1};
    in.hist = Quantised(in.hist, GL_RGBA8);
    for (const double warm : {1.0, 0.0}) {
        SCOPED_TRACE(warm);
        in.warm = warm;
        const Image out = Run(in);
        EXPECT_TRUE(ImagesNear(out, Quantised(RevealReference(in), GL_RGBA8), 1.01 * kByte));
        if (warm == 0.0) {
            EXPECT_TRUE(ImagesNear(out, Image(kW, kH, Vec4{0, 0, 0, 1}), 0.0));
        }
    }
}

// ---------------------------------------------------------------------------
// Motion field

struct MotionInputs {
    Image input;  // premultiplied, 2x2 pixels per field texel
    Image prev;   // previous motion field
    double sens, decay, warm;
};

Image MotionReference(const MotionInputs& in) {
    const int w = in.prev.width, h = in.prev.height;
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double lc = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) lc += Luma(in.input.at(2 * x + dx, 2 * y + dy));
            lc *= 0.25;
            const Vec4& p = in.prev.at(x, y);
            const double thr = Mix(0.14, 0.012, Clamp(in.sens, 0.0, 1.0));
            const double raw = Smoothstep(thr, 2.5 * thr + 0.02, std::abs(lc - p[2])) * in.warm;
            const double nb = 0.25 * (in.prev.clampedAt(x + 1, y)[0] + in.prev.clampedAt(x - 1, y)[0] +
                                      in.prev.clampedAt(x, y + 1)[0] + in.prev.clampedAt(x, y - 1)[0]);
            out.at(x, y) = Vec4{std::max(raw, Mix(p[0], nb, 0.5) * in.decay), raw, lc, 1};
        }
    return out;
}

class MotionPass : public PassTest {
protected:
    static constexpr int kW = 32, kH = 18;

    void SetUp() override {
        PassTest::SetUp();
        ASSERT_TRUE(Compile(motion, framework::glsl::kMotion));
    }

    // The input is 64x36 inside a 64x48 texture, so maxUV.y < 1 and every
    // supersample point is an input pixel centre.
    Image Run(const MotionInputs& in) {
        Image padded(64, 48, Px(1, 1, 1, 1));
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x) padded.at(x, y) = in.input.at(x, y);
        auto input = MakeTexture(padded, GL_RGBA32F);
        auto prev = MakeTexture(in.prev, GL_RGBA16F);
        auto target = MakeTarget(kW, kH, GL_RGBA16F);
        Draw(motion, *target, {{0, input->GetTextureID()}, {1, prev->GetTextureID()}},
             [&](gl::FFGLShader& s) {
                 s.Set("inputTexture", 0);
                 s.Set("prevTex", 1);
                 s.Set("maxUV", 1.0f, 0.75f);
                 s.Set("fieldTexel", 1.0f / kW, 1.0f / kH);
                 s.Set("sens", static_cast<float>(in.sens));
                 s.Set("decay", static_cast<float>(in.decay));
                 s.Set("warm", static_cast<float>(in.warm));
             });
        return ReadBack(*target);
    }

    gl::FFGLShader motion;
};

struct ThresholdCase {
    double sens, change, raw;
};

// thr = mix(0.14, 0.012, sens); motion starts at thr and is full at 2.5 thr + 0.02.
TEST_F(MotionPass, RawMotionThresholdFollowsSens) {
    const ThresholdCase cases[] = {
        {1.0, 0.012, 0.0}, {1.0, 0.031, 0.5}, {1.0, 0.05, 1.0},  {1.0, -0.031, 0.5},
        {0.0, 0.14, 0.0},  {0.0, 0.255, 0.5}, {0.0, 0.37, 1.0},  {0.5, 0.143, 0.5},
        {0.5, 0.06, 0.0},  {2.0, 0.031, 0.5},  // beyond the range: as at 1
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sens " << c.sens << ", luma change " << c.change);
        const double grey = 0.25 + c.change;
        MotionInputs in{Image(64, 36, Px(grey, grey, grey, 1)), Image(kW, kH, Vec4{0, 0, 0.25, 1}), c.sens, 0.9,
                        1.0};
        const Image out = Run(in);
        EXPECT_TRUE(ImagesNear(out, Image(kW, kH, Vec4{c.raw, c.raw, grey, 1}), 2e-3));
    }
}

TEST_F(MotionPass, HistoryDecaysSpreadsAndYieldsToNewMotion) {
    MotionInputs in{Image(64, 36, Px(0.5, 0.5, 0.5, 1)), Image(kW, kH, Vec4{0, 0, 0.5, 1}), 0.5, 0.8, 1.0};
    in.prev.at(8, 9)[0] = 1.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 24; x < kW; ++x) in.prev.at(x, y)[0] = 0.6;
    // New motion over a trail: luma doubled in one field texel.
    in.prev.at(27, 9)[2] = 0.25;
    const Image out = Run(in);
    EXPECT_NEAR(out.at(8, 9)[0], 0.5 * 0.8, 1e-3);   // half its own value, half the neighbours'
    EXPECT_NEAR(out.at(9, 9)[0], 0.125 * 0.8, 1e-3);  // a quarter of one neighbour, halved
    EXPECT_NEAR(out.at(8, 10)[0], 0.125 * 0.8, 1e-3);
    EXPECT_EQ(out.at(9, 10)[0], 0.0);
    EXPECT_NEAR(out.at(28, 4)[0], 0.6 * 0.8, 1e-3);
    EXPECT_NEAR(out.at(27, 9)[0], 1.0, 1e-3);
    EXPECT_NEAR(out.at(27, 9)[1], 1.0, 1e-3);
    EXPECT_TRUE(ImagesNear(out, MotionReference(in), 1e-3));
}

// Luma of the premultiplied input goes to b for the next frame, warm or not.
TEST_F(MotionPass, MatchesTheReferenceWithAndWithoutWarmUp) {
    MotionInputs in{Quantised(RandomPremultiplied(64, 36, 11), GL_RGBA32F), Image(kW, kH), 1.0, 0.95, 1.0};
    uint32_t seed = 5;
    auto next = [&] { return ((seed = seed * 1664525u + 1013904223u) >> 8) / double(1 << 24); };
    for (Vec4& t : in.prev.texels) t = Vec4{next(), next(), next(), 1};
    in.prev = Quantised(in.prev, GL_RGBA16F);
    for (const double warm : {1.0, 0.0}) {
        SCOPED_TRACE(warm);
        in.warm = warm;
        const Image out = Run(in);
        // The raw-motion ramp is steep (1.5 / 0.038 per unit of luma at sens 1),
        // so allow for float luma; everything else is half-float storage.
        EXPECT_TRUE(ImagesNear(out, MotionReference(in), 1e-3, 1e-3));
    }
}

}  // namespace

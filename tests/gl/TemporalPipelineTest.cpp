// The passes that watch the input over time, checked on whole frames driven
// through plugMain: alpha stabilisation, the motion reveal, the section
// switching rules and the body velocity of a moving subject.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <memory>
#include <string>

#include "tests/support/InProcessPlugin.h"

using testing_support::Effect;
using testing_support::InProcessLibrary;
using testing_support::MakeImage;
using testing_support::ReadTexture;

namespace {

class TemporalPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
        instance = std::make_unique<host::PluginInstance>(InProcessLibrary(), kW, kH);
        ASSERT_TRUE(instance->IsValid());
        target.Create(kW, kH);
    }

    // Processes one frame of the image at the given host time.
    void Frame(const std::vector<uint8_t>& image, double hostTime) {
        if (!input.Handle())
            input.Create(kW, kH, image.data());
        else
            input.Upload(image.data());
        instance->SetTime(hostTime);
        ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
    }

    static std::vector<uint8_t> Flat(float r, float g, float b, float a) {
        return MakeImage(kW, kH, [=](float, float, float* c) { c[0] = r, c[1] = g, c[2] = b, c[3] = a; });
    }

    // RGBA8 texel (x, y) of the stabilised input, as 0..255 values.
    std::array<float, 4> StabTexel(int x, int y) {
        const framework::FXBase* fx = Effect(*instance);
        const auto t = ReadTexture(fx->Input().Stabilised().Current().GetTextureID(), fx->Input().Width(), fx->Input().Height());
        const size_t i = (static_cast<size_t>(y) * fx->Input().Width() + x) * 4;
        return {t[i] * 255, t[i + 1] * 255, t[i + 2] * 255, t[i + 3] * 255};
    }

    static constexpr int kW = 96;
    static constexpr int kH = 54;
    host::HeadlessGL gl;
    std::unique_ptr<host::PluginInstance> instance;
    host::InputTexture input;
    host::RenderTarget target;
};

TEST_F(TemporalPipeline, StabilisedAlphaFollowsSmallChangesSlowlyAndLargeOnesAtOnce) {
    const double dt = 1.0 / 60.0;  // "Edge_Smooth" 0.8 at 60 fps smooths with 0.28 per frame
    double t = 1.0;
    for (int i = 0; i < 3; ++i) Frame(Flat(0.8f, 0.2f, 0.2f, 1.0f), t += dt);
    ASSERT_TRUE(Effect(*instance)->LastFrame().stabPass);
    EXPECT_NEAR(StabTexel(10, 10)[3], 255.0f, 0.5f);

    Frame(Flat(0.8f, 0.2f, 0.2f, 0.9f), t += dt);
    EXPECT_NEAR(StabTexel(10, 10)[3], 0.9725f * 255.0f, 1.0f);  // 1 -> 0.9 moves by 0.28 of the step

    Frame(Flat(0.8f, 0.2f, 0.2f, 0.4f), t += dt);
    EXPECT_NEAR(StabTexel(10, 10)[3], 0.4f * 255.0f, 1.0f);  // a step of 0.45 or more is taken at once

    // Where the alpha has all but vanished the colour is the previous frame's.
    Frame(Flat(0.1f, 0.9f, 0.1f, 0.02f), t += dt);
    const auto faded = StabTexel(10, 10);
    EXPECT_NEAR(faded[3], 5.0f, 1.0f);
    EXPECT_GE(faded[0], 3.0f);
    EXPECT_LE(faded[1], 2.0f);
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

TEST_F(TemporalPipeline, SectionsSwitchOnlyWhenNeededAndRestartTheirWarmUps) {
    const auto image = Flat(0.5f, 0.5f, 0.5f, 1.0f);
    instance->SetParameter("Scope", 0.0f);  // "Full Frame", no reveal: nothing to stabilise
    Frame(image, 1.0);
    EXPECT_FALSE(Effect(*instance)->LastFrame().stabPass);
    EXPECT_FALSE(Effect(*instance)->Input().Active());

    instance->SetParameter("Motion_Mode", 1.0f);
    Frame(image, 1.1);
    EXPECT_TRUE(Effect(*instance)->LastFrame().stabPass);
    EXPECT_TRUE(Effect(*instance)->LastFrame().revealPass);
    EXPECT_EQ(Effect(*instance)->Input().Stabilised().WarmUp(), 1);
    EXPECT_EQ(Effect(*instance)->Input().Trail().WarmUp(), 1);
    Frame(image, 1.2);
    EXPECT_EQ(Effect(*instance)->Input().Stabilised().WarmUp(), 0);

    // Person scope without edge smoothing and without the reveal: off again.
    instance->SetParameter("Scope", 1.0f);
    instance->SetParameter("Edge_Smooth", 0.0f);
    instance->SetParameter("Motion_Mode", 0.0f);
    Frame(image, 1.3);
    EXPECT_FALSE(Effect(*instance)->LastFrame().stabPass);
    instance->SetParameter("Edge_Smooth", 0.5f);
    Frame(image, 1.4);
    EXPECT_EQ(Effect(*instance)->Input().Stabilised().WarmUp(), 1);
    EXPECT_EQ(Effect(*instance)->Input().Width(), kW);

    // The targets cover the input's whole texture and follow its size...
    host::InputTexture padded;
    padded.Create(kW, kH, image.data(), kW + 16, kH + 5);
    instance->SetTime(1.45);
    ASSERT_EQ(instance->Process(&padded, target), FF_SUCCESS);
    EXPECT_EQ(Effect(*instance)->Input().Width(), kW + 16);
    EXPECT_EQ(Effect(*instance)->Input().Height(), kH + 5);
    EXPECT_EQ(Effect(*instance)->Input().Stabilised().WarmUp(), 1);

    // ...and the render size below full scale.
    instance->SetParameter("Render_Scale", 3.0f);
    Frame(image, 1.5);
    EXPECT_EQ(Effect(*instance)->Input().Width(), kW / 2);
    EXPECT_EQ(Effect(*instance)->Input().Height(), kH / 2);
    EXPECT_EQ(Effect(*instance)->Input().Stabilised().WarmUp(), 1);
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

TEST_F(TemporalPipeline, RevealShowsThePlainInputWhereNothingMovesAndTheEffectWhereItDoes) {
    instance->SetParameter("Motion_Mode", 1.0f);
    instance->SetParameter("Motion", 1.0f);
    instance->SetParameter("Edge_Smooth", 0.0f);
    auto bar = [](float x0) {
        return MakeImage(kW, kH, [x0](float u, float v, float* c) {
            const bool in = u > x0 && u < x0 + 0.3f;
            c[0] = in ? 0.9f : 0.3f, c[1] = in ? 0.8f : 0.4f, c[2] = in ? 0.2f : 0.5f, c[3] = 1.0f;
            (void)v;
        });
    };
    double t = 2.0;
    const auto still = bar(0.1f);
    for (int i = 0; i < 4; ++i) Frame(still, t += 1.0 / 60.0);
    const auto out = target.ReadBack();
    int differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += std::abs(out[i] - still[i]) > 2;
    EXPECT_EQ(differing, 0) << "a still input must show through unchanged";

    // The bar jumps: where it moved, the effect shows.
    const auto moved = bar(0.5f);
    Frame(moved, t += 1.0 / 60.0);
    const auto revealed = target.ReadBack();
    int changed = 0;
    for (int x = kW * 52 / 100; x < kW * 78 / 100; ++x) {
        const size_t i = (static_cast<size_t>(kH / 2) * kW + x) * 4;
        changed += std::abs(revealed[i] - moved[i]) + std::abs(revealed[i + 2] - moved[i + 2]) > 12;
    }
    EXPECT_GT(changed, kW / 8);

    // Held still, the trail fades by the decay factor each frame (0.92 at 60 fps).
    const framework::FXBase* fx = Effect(*instance);
    Frame(moved, t += 1.0 / 60.0);
    const int cx = kW * 65 / 100, cy = kH / 2;
    auto trail = [&] { return ReadTexture(fx->Input().Trail().Current().GetTextureID(), fx->Input().Width(), fx->Input().Height())[(cy * kW + cx) * 4]; };
    const float before = trail();
    ASSERT_GT(before, 0.5f);
    Frame(moved, t += 1.0 / 60.0);
    EXPECT_NEAR(trail() / before, 0.92f, 0.02f);
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

// A textured disc crossing the frame at a known speed: inside the body the
// velocity field points the way it moves, about as fast. Edge smoothing is
// off so the mask field follows the input without lag.
TEST_F(TemporalPipeline, BodyVelocityTracksATranslatingSubject) {
    // About one field texel per frame: optical flow measures small steps.
    const double fps = 60.0, speed = 0.12;  // uv per second, to the right
    const double radius = 0.16;
    auto disc = [radius](double cx) {
        return MakeImage(kW, kH, [cx, radius](float u, float v, float* c) {
            const double dx = (u - cx) * kW / kH, dy = v - 0.5;
            const double d = std::sqrt(dx * dx + dy * dy) / radius;
            const float a = static_cast<float>(std::min(1.0, std::max(0.0, (1.0 - d) * 4.0)));
            const float tex = 0.5f + 0.45f * static_cast<float>(std::sin((u - cx) * 70.0) * std::sin(v * 47.0 + 0.7));
            c[0] = c[1] = c[2] = tex, c[3] = a;
        });
    };
    instance->SetParameter("Edge_Smooth", 0.0f);
    const framework::FXBase* fx = Effect(*instance);
    double cx = 0.3, t = 5.0;
    for (int i = 0; i < 2; ++i) {
        Frame(disc(cx), t);
        const auto v = ReadTexture(fx->Fields().PhysField(), fx->Fields().Width(), fx->Fields().Height());
        for (size_t k = 0; k < v.size(); k += 4) ASSERT_EQ(v[k], 0.0f) << "warm-up frame " << i;
        cx += speed / fps, t += 1.0 / fps;
    }
    for (int i = 0; i < 30; ++i, cx += speed / fps, t += 1.0 / fps) Frame(disc(cx), t);
    cx -= speed / fps;

    auto meanVelocity = [&](double centre) {
        const auto v = ReadTexture(fx->Fields().PhysField(), fx->Fields().Width(), fx->Fields().Height());
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < fx->Fields().Height(); ++y) {
            for (int x = 0; x < fx->Fields().Width(); ++x) {
                const double u = (x + 0.5) / fx->Fields().Width(), w = (y + 0.5) / fx->Fields().Height();
                const double dx = (u - centre) * kW / kH, dy = w - 0.5;
                if (std::sqrt(dx * dx + dy * dy) > radius * 0.5) continue;  // the inner half of the body
                const size_t i = (static_cast<size_t>(y) * fx->Fields().Width() + x) * 4;
                sx += v[i], sy += v[i + 1], ++n;
            }
        }
        EXPECT_GT(n, 50);
        return std::array<double, 2>{sx / n, sy / n};
    };
    const auto moving = meanVelocity(cx);
    RecordProperty("measured_over_true_speed", std::to_string(moving[0] / speed));
    EXPECT_GT(moving[0], speed * 0.7);
    EXPECT_LT(moving[0], speed * 1.3);
    EXPECT_LT(std::abs(moving[1]), speed * 0.3);

    // Held still, the body's velocity decays at least as fast as the body's
    // keep factor exp(-1.5 dt) per frame.
    double previous = moving[0];
    for (int i = 0; i < 3; ++i) {
        Frame(disc(cx), t += 1.0 / fps);
        const double now = meanVelocity(cx)[0];
        EXPECT_LT(now, previous * std::exp(-1.5 / fps) + 1e-3) << "frame " << i;
        EXPECT_GT(now, 0.0);
        previous = now;
    }
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

}  // namespace

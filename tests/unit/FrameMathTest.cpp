/*
 * Checks per-frame arithmetic against tables of inputs and expected results: field and render
 * sizes, time steps, decay factors, bar counting and rounding. RenderScale picks a factor that
 * RenderSize then applies. FrameStep and BeatCounter carry state between calls, so their call
 * order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/FrameMath.h"

using namespace framework;

// The heights fit a field 480 wide: 480 * h / w, rounded to nearest and at least 16. So 640x481
// gives 360.75 and then 361, 4000x100 gives 12 and is raised to 16, and 0x0 counts as square.
TEST(FrameMath, FieldHeightFollowsTheAnnouncedAspect) {
    struct Case {
        uint32_t w, h;
        int expected;
    } cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {0, 0, 480}, {4000, 100, 16}, {1280, 720, 270},
                 {640, 481, 361}, {1, 100000, 48000000}};
    for (const Case& c : cases) EXPECT_EQ(FieldHeight(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(FrameMath, RenderScaleAndSize) {
    struct Case {
        float option;
        int w, h;
        float scale;
        int rw, rh;
    } cases[] = {
        {0, 1920, 1080, 1.0f, 1920, 1080}, {0, 3840, 2160, 1.0f, 3840, 2160}, {0, 5120, 2880, 0.75f, 3840, 2160},
        {3, 1920, 1080, 0.5f, 960, 540},   {3, 20, 10, 0.5f, 16, 16},         {1, 8000, 8000, 1.0f, 8000, 8000},
        {2, 1920, 1080, 0.75f, 1440, 810}, {7, 1920, 1080, 1.0f, 1920, 1080}, {-1, 5120, 2880, 0.75f, 3840, 2160},
        {0, 0, 0, 1.0f, 16, 16},           {2.6f, 100, 100, 0.5f, 50, 50},
    };
    // Options round to the nearest choice, so 2.6 acts as 3 (half size). Each side is at least 16:
    // 20x10 at half would be 10x5 but becomes 16x16.
    for (const Case& c : cases) {
        const float s = RenderScale(c.option, c.w, c.h);
        EXPECT_FLOAT_EQ(s, c.scale) << c.option << " " << c.w << "x" << c.h;
        int rw = 0, rh = 0;
        RenderSize(c.w, c.h, s, rw, rh);
        EXPECT_EQ(rw, c.rw);
        EXPECT_EQ(rh, c.rh);
    }
    // Non-finite option values fall back to "Auto" instead of undefined conversions.
    EXPECT_FLOAT_EQ(RenderScale(std::numeric_limits<float>::quiet_NaN(), 640, 360), 1.0f);
}

TEST(FrameMath, FrameStepClampsAndFallsBack) {
    struct Case {
        double last, now;
        float step;
    } cases[] = {{-1.0, 5.0, 1.0f / 60.0f},   {5.0, 5.0, 1.0f / 60.0f},    {5.0, 4.0, 1.0f / 60.0f},
                 {5.0, 5.001, 1.0f / 240.0f}, {5.0, 5.5, 1.0f / 15.0f},    {5.0, 5.02, 0.02f},
                 {0.0, 0.0, 1.0f / 60.0f},    {1.0, std::nan(""), 1.0f / 60.0f}};
    for (const Case& c : cases) {
        double last = c.last;
        EXPECT_NEAR(FrameStep(last, c.now), c.step, 1e-6) << c.last << " -> " << c.now;
        // NaN never equals itself, so the stored time can't be compared in that case.
        if (!std::isnan(c.now)) {
            EXPECT_EQ(last, c.now);
        }
    }
    EXPECT_FLOAT_EQ(1.0f / 60.0f, 0.016666668f);
}

TEST(FrameMath, DecaysKeepTheirTimeConstantAcrossFrameRates) {
    EXPECT_NEAR(EdgeFactor(0.8f, 1.0f / 60.0f), 0.28f, 1e-6);
    EXPECT_FLOAT_EQ(EdgeFactor(0.0f, 1.0f / 60.0f), 1.0f);
    // Two 120 Hz steps smooth as much as one 60 Hz step.
    const float half = 1.0f - EdgeFactor(0.8f, 1.0f / 120.0f);
    // At 60 Hz 0.72 of the old value is kept (1 - 0.28), so each half step must keep its square
    // root.
    EXPECT_NEAR(half * half, 0.72f, 1e-5);

    EXPECT_NEAR(DecayFactor(0.92f, 1.0f / 60.0f), 0.92f, 1e-6);
    EXPECT_NEAR(DecayFactor(0.92f, 1.0f / 30.0f), 0.92f * 0.92f, 1e-6);
    EXPECT_NEAR(DecayFactor(1.0f, 1.0f / 60.0f), 0.999f, 1e-6);
    EXPECT_FLOAT_EQ(DecayFactor(-0.5f, 1.0f / 60.0f), 0.0f);
}

TEST(FrameMath, BeatClockCountsBarsWhenThePhaseFallsBack) {
    BeatCounter beat;
    const float phases[] = {0.2f, 0.6f, 0.95f, 0.03f, 0.4f};
    const float clocks[] = {0.2f, 0.6f, 0.95f, 1.03f, 1.4f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(beat.Advance(phases[i]), clocks[i]);

    BeatCounter small;
    small.Advance(0.6f);
    // A fall from 0.6 to 0.3 is too small to count as a new bar, unlike 0.95 to 0.03 above.
    EXPECT_FLOAT_EQ(small.Advance(0.3f), 0.3f);
}

TEST(FrameMath, NearestRoundsHalvesAwayFromZero) {
    EXPECT_EQ(Nearest(2.5), 3);
    EXPECT_EQ(Nearest(-2.5), -3);
    EXPECT_EQ(Nearest(0.49), 0);
    EXPECT_EQ(Nearest(std::nan("")), 0);
    EXPECT_EQ(Nearest(1e300), std::numeric_limits<int>::max());
}

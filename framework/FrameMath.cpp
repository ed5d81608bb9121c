/*
 * Turns option values, viewport sizes, host times and bar phases into the bounded numbers a frame
 * runs on. Nearest does the rounding for the other size and option functions. FrameStep's result
 * is the frameDt that EdgeFactor and DecayFactor take, so smoothing and fading keep their speed
 * when the frame rate changes. State lives with the caller, in lastTime and BeatCounter.
 */
#include "framework/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framework {

int Nearest(double x) {
    // Only NaN differs from itself; casting it to int would be undefined, as would the
    // out-of-range values below.
    if (!(x == x)) return 0;
    const double r = std::round(x);
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

int FieldHeight(uint32_t announcedWidth, uint32_t announcedHeight) {
    const double w = std::max<double>(1.0, announcedWidth);
    const double h = std::max<double>(1.0, announcedHeight);
    // A 1920 x 1080 viewport gives 1080 * 480 / 1920 = 270 rows.
    return std::max(16, Nearest(h * static_cast<double>(kFieldWidth) / w));
}

float RenderScale(float option, int viewportWidth, int viewportHeight) {
    switch (Nearest(option)) {
        case 1:
            return 1.0f;
        case 2:
            return 0.75f;
        case 3:
            return 0.5f;
        default: {
            // Above the 3840 x 2160 pixel budget, draw at about that budget.
            const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
            // The root is taken because the scale applies to both sides: 5120 x 2880 gives
            // sqrt(0.5625) = 0.75. A saving of 8% or less per side keeps full size.
            const double s = std::sqrt(8294400.0 / pixels);
            return (pixels > 1.0 && s < 0.92) ? static_cast<float>(s) : 1.0f;
        }
    }
}

void RenderSize(int viewportWidth, int viewportHeight, float scale, int& width, int& height) {
    width = std::max(16, Nearest(static_cast<float>(viewportWidth) * scale));
    height = std::max(16, Nearest(static_cast<float>(viewportHeight) * scale));
}

float FrameStep(double& lastTime, double hostTime) {
    float step = 1.0f / 60.0f;
    // NaN host times fail both tests and count as "did not advance".
    if (lastTime >= 0.0 && lastTime < hostTime) {
        const double d = hostTime - lastTime;
        if (d < 1.0 / 240.0)
            step = 1.0f / 240.0f;
        else if (d > 1.0 / 15.0)
            step = 1.0f / 15.0f;
        else
            step = static_cast<float>(d);
    }
    // Stored even when time stood still or ran backwards, so the next step is measured from the
    // new time.
    lastTime = hostTime;
    return step;
}

float EdgeFactor(float edgeSmooth, float frameDt) {
    // The exponent is 1 at 60 frames a second: 0.8 gives 1 - 0.72 = 0.28, and at 30 frames 1 -
    // 0.72² = 0.48.
    return 1.0f - static_cast<float>(std::pow(static_cast<double>(0.9f * edgeSmooth),
                                              static_cast<double>(60.0f * frameDt)));
}

float DecayFactor(float motionDecay, float frameDt) {
    const float d = std::min(std::max(motionDecay, 0.0f), 0.999f);
    return static_cast<float>(std::pow(static_cast<double>(d), static_cast<double>(60.0f * frameDt)));
}

float BeatCounter::Advance(float phase) {
    // A fall from 0.95 to 0.05 counts a bar; a small step back, 0.5 to 0.4, does not.
    if (lastBarPhase - 0.5f > phase) barCount += 1.0f;
    lastBarPhase = phase;
    return barCount + phase;
}

}  // namespace framework


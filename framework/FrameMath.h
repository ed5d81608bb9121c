// The small numeric rules of the frame pipeline, kept free of GL so they can
// be checked on their own.
#pragma once

#include <cstdint>

namespace framework {

constexpr int kFieldWidth = 480;

// Integer nearest to x, halves away from zero; saturates instead of
// overflowing on values an int cannot hold.
int Nearest(double x);

// Height of the analysis field for the announced viewport.
int FieldHeight(uint32_t announcedWidth, uint32_t announcedHeight);

// Scale of the main pass for a "Render_Scale" option value and host viewport.
float RenderScale(float option, int viewportWidth, int viewportHeight);

// Main-pass size at a render scale, at least 16 x 16.
void RenderSize(int viewportWidth, int viewportHeight, float scale, int& width, int& height);

// The clamped host-time step between physics frames; updates lastTime.
float FrameStep(double& lastTime, double hostTime);

// Minimum temporal blend for the mask and stabilisation passes.
float EdgeFactor(float edgeSmooth, float frameDt);

// Per-frame trail decay for "Motion_Decay" at this frame step.
float DecayFactor(float motionDecay, float frameDt);

// Bars elapsed: counts a bar whenever the host's phase falls back by more
// than half a bar.
struct BeatCounter {
    float barCount = 0.0f;
    float lastBarPhase = 0.0f;
    float Advance(float phase);
};

}  // namespace framework

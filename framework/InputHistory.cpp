/*
 * Draws a steadied copy of the input and, on request, a motion trail from the last two copies.
 * Each history is a pair of textures: a pass reads one, draws into the other, then flips them. Run
 * settles the warm-up state first, then the targets, then draws the steadied copy before the trail
 * that reads it.
 */
#include "framework/InputHistory.h"

#include <algorithm>

#include "framework/FrameMath.h"

namespace framework {

void InputHistory::Release() {
    passes.Release();
    stabilised.Release();
    trail.Release();
    width = height = 0;
    active = revealActive = false;
}

InputHistory::Ran InputHistory::Run(FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad) {
    if (!active) {
        stabilised.StartWarmUp();
        trail.StartWarmUp();
    }
    active = true;
    // The reveal can be switched on while stabilisation is already running; then only the trail
    // starts afresh.
    if (f.revealWanted && !revealActive) trail.StartWarmUp();
    revealActive = f.revealWanted;

    Ran ran;
    // f.frameInput is still what the caller set, so the later passes read the unsteadied input.
    if (!EnsureTargets(f)) return ran;
    // The trail is created only once wanted, and a reveal that cannot link or allocate leaves
    // stabilisation running.
    const bool withReveal =
        f.revealWanted && reveal.Link() && (trail.Exists() || trail.Create(width, height, GL_RGBA8));

    const bool whole = width == f.textureWidth && height == f.textureHeight;
    (whole ? stabWhole : stab)
        .Draw(stabilised.Other(), {{kStabInput, f.inputTexture}, {kStabPrev, stabilised.Current().GetTextureID()}},
              quad, [&](gl::FFGLShader& p) {
                  p.Set("amin", f.edgeFactor);
                  p.Set("warm", stabilised.HistoryReady() ? 1.0f : 0.0f);
              });
    // After the flip Current is this frame and Other the previous one, the pair the reveal
    // compares below.
    stabilised.Flip();
    f.frameInput = stabilised.Current().GetTextureID();
    ran.stab = true;

    if (withReveal) {
        const float decay = DecayFactor(f.motionDecay, frameDt);
        // Higher sensitivity lowers the threshold: 0 gives 0.14, 0.6 gives 0.074 and 1 gives 0.03.
        const float thr = 0.14f - 0.11f * f.motionSens;
        const float warm = (trail.HistoryReady() && stabilised.HistoryReady()) ? 1.0f : 0.0f;
        reveal.Draw(trail.Other(),
                    {{kRevealCur, stabilised.Current().GetTextureID()},
                     {kRevealPrev, stabilised.Other().GetTextureID()},
                     {kRevealTrail, trail.Current().GetTextureID()}},
                    quad, [&](gl::FFGLShader& p) {
                        p.Set("texel", 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
                        p.Set("thr", thr);
                        p.Set("decay", decay);
                        p.Set("warm", warm);
                    });
        trail.Flip();
        ran.reveal = true;
    }
    return ran;
}

bool InputHistory::EnsureTargets(const FrameContext& f) {
    int w = std::max(1, f.textureWidth);
    int h = std::max(1, f.textureHeight);
    if (f.renderScale < 0.999f) {
        // Each side takes the smaller value, so a small input is not enlarged to the render size.
        w = std::min(w, f.renderWidth);
        h = std::min(h, f.renderHeight);
    }
    if (w == width && h == height && stabilised.Exists()) return true;

    // The old trail no longer fits the new size; Run creates it again when a frame wants it.
    trail.Release();
    trail.StartWarmUp();
    width = w;
    height = h;
    if (stabilised.Create(w, h, GL_RGBA8)) return true;
    // Retried next frame: a size that can never match forces the rebuild.
    width = height = 0;
    return false;
}

}  // namespace framework

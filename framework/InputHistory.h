// The input's own history, at the input texture's size (or the render size,
// when that is smaller): its alpha steadied over time, and the motion reveal's
// trail worked out from two steadied frames. Runs only while something needs
// it; each time it starts again its histories warm up again.
#pragma once

#include "framework/FrameContext.h"
#include "framework/glsl/Reveal.glsl.h"
#include "framework/glsl/Stab.glsl.h"
#include "framework/glsl/StabWhole.glsl.h"
#include "gl/Pass.h"
#include "gl/PingPong.h"
#include "gl/Sampler.h"
#include "gl/ScreenQuad.h"

namespace framework {

constexpr gl::Sampler kStabInput{"inputTexture", 0};
constexpr gl::Sampler kStabPrev{"prevTex", 1};
constexpr gl::Sampler kRevealCur{"curTex", 0};
constexpr gl::Sampler kRevealPrev{"prevTex", 1};
constexpr gl::Sampler kRevealTrail{"histTex", 2};

class InputHistory {
public:
    // The reveal links when a frame first wants it.
    bool Link() { return passes.Link({&reveal}); }
    void Release();

    // Steadies the input into the frame's input (f.frameInput) and, when the
    // frame wants it, draws the reveal trail. What ran is returned.
    struct Ran {
        bool stab = false;
        bool reveal = false;
    };
    Ran Run(FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad);
    // A frame that needs neither: the next run starts warming up again.
    void Stop() { active = revealActive = false; }

    bool Active() const { return active; }
    bool RevealActive() const { return revealActive; }
    int Width() const { return width; }
    int Height() const { return height; }
    const gl::PingPong& Stabilised() const { return stabilised; }
    const gl::PingPong& Trail() const { return trail; }
    // The trail's texture for the main pass; 0 while there is none.
    GLuint TrailTexture() const { return trail.Current().Exists() ? trail.Current().GetTextureID() : 0; }

private:
    bool EnsureTargets(const FrameContext& f);

    gl::PassGroup passes;
    gl::Pass stab{passes, glsl::kStab, {kStabInput, kStabPrev}};            // a target smaller than the input
    gl::Pass stabWhole{passes, glsl::kStabWhole, {kStabInput, kStabPrev}};  // a target of the input's size
    gl::Pass reveal{passes, glsl::kReveal, {kRevealCur, kRevealPrev, kRevealTrail}};
    gl::PingPong stabilised;
    gl::PingPong trail;
    int width = 0;
    int height = 0;
    bool active = false;
    bool revealActive = false;
};

}  // namespace framework

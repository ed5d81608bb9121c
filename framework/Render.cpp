// The frame driver: one input frame in, one output frame into the host's
// framebuffer, through the analysis passes, the main pass and either the
// blit or the debris composite.
#include <algorithm>
#include <optional>

#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "framework/FXBase.h"
#include "framework/FrameContext.h"
#include "framework/FrameMath.h"
#include "framework/PassDraw.h"
#include "framework/glsl/PassShaders.h"

namespace {

enum PassSlot { kSlotStab, kSlotFields, kSlotHist, kSlotPre, kSlotState, kSlotMain, kSlotBlit, kSlotDebris };

void RestoreViewport(const GLint vp[4]) { glViewport(vp[0], vp[1], vp[2], vp[3]); }

}  // namespace

FFResult FXBase::Render(ProcessOpenGLStruct* pGL) {
    // 1. Input. A record without a usable texture is refused before any GL work.
    if (!pGL || pGL->numInputTextures < 1 || !pGL->inputTextures || !pGL->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct& in = *pGL->inputTextures[0];
    if (in.Width == 0 || in.Height == 0 || in.Handle == 0) return FF_FAIL;
    // A name that is no texture (a clip the host has just released) would
    // make every bind raise GL_INVALID_OPERATION in the host's context.
    if (!glIsTexture(in.Handle)) return FF_FAIL;

    FrameContext f;
    f.imageWidth = static_cast<int>(std::min<uint32_t>(in.Width, 1u << 15));
    f.imageHeight = static_cast<int>(std::min<uint32_t>(in.Height, 1u << 15));
    // A texture said to be smaller than its image cannot be; read it as exactly the image.
    f.textureWidth = std::max(f.imageWidth, static_cast<int>(std::min<uint32_t>(in.HardwareWidth, 1u << 15)));
    f.textureHeight = std::max(f.imageHeight, static_cast<int>(std::min<uint32_t>(in.HardwareHeight, 1u << 15)));
    f.inputTexture = in.Handle;
    f.frameInput = in.Handle;
    f.maxU = static_cast<float>(f.imageWidth) / static_cast<float>(f.textureWidth);
    f.maxV = static_cast<float>(f.imageHeight) / static_cast<float>(f.textureHeight);

    // 2. Field set.
    const int fieldH = framework::FieldHeight(viewport.width, viewport.height);
    if (!AllocateFieldSet(framework::kFieldWidth, fieldH)) return FF_FAIL;
    f.fieldTexelX = 1.0f / static_cast<float>(framework::kFieldWidth);
    f.fieldTexelY = 1.0f / static_cast<float>(fieldH);

    // 3. Mask inputs.
    const bool personScope = GetParamValue("Scope", 1.0f) >= 0.5f;
    f.maskMode = personScope ? GetParamValue("Mask_Source", 0.0f) : 2.0f;
    f.lumaKey = GetParamValue("Luma_Key", 0.12f);

    // 4. Sizes.
    glGetIntegerv(GL_VIEWPORT, f.hostViewport);
    diagnostics::PerfFrameBegin(perf);
    f.renderScale = framework::RenderScale(GetParamValue("Render_Scale", 0.0f), f.hostViewport[2], f.hostViewport[3]);
    framework::RenderSize(f.hostViewport[2], f.hostViewport[3], f.renderScale, f.renderWidth, f.renderHeight);
    lastFrame = FrameReport{};
    lastFrame.renderScale = f.renderScale;
    lastFrame.renderWidth = f.renderWidth;
    lastFrame.renderHeight = f.renderHeight;

    // 5. Edge smoothing, from the previous frame's step.
    diagnostics::PassTimerBegin(kSlotStab);
    f.edgeSmooth = GetParamValue("Edge_Smooth", 0.0f);
    f.edgeFactor = framework::EdgeFactor(f.edgeSmooth, frameDt);

    // 6. Stabilisation and reveal, only while something needs them.
    f.revealWanted = revealEnabled && GetParamValue("Motion_Mode", 0.0f) > 0.5f && GetParamValue("Motion", 0.0f) > 0.001f;
    if ((personScope && f.edgeSmooth > 0.001f) || f.revealWanted) {
        RunStabSection(f);
    } else {
        stabActive = false;
        revealActive = false;
    }

    // 7. Analysis fields.
    diagnostics::PassTimerBegin(kSlotFields);
    RunMaskField(f);
    if (motionEnabled) RunMotionPass(f);
    frameDt = framework::FrameStep(lastPhysTime, GetHostTime());
    RunPhysics(f);
    RestoreViewport(f.hostViewport);

    // 8. Sections this effect does not use, kept so the timing columns line up.
    diagnostics::PassTimerBegin(kSlotHist);
    diagnostics::PassTimerBegin(kSlotPre);
    diagnostics::PassTimerBegin(kSlotState);

    // 9. Where the main pass draws.
    diagnostics::PassTimerBegin(kSlotMain);
    const float amount = GetParamValue("Debris", 0.0f);
    const int materialOption = framework::Nearest(GetParamValue("Material", 0.0f));
    const gl::SharedTargetSlot* offscreen = nullptr;
    if (materialOption != 0 && amount > 0.001f && debrisSystem.Init(f.renderWidth, f.renderHeight)) {
        offscreen = &debrisSystem.EffectTarget();
        lastFrame.debris = true;
    } else if (f.renderScale < 0.999f && ChooseScaledTarget(f)) {
        offscreen = &scaledTarget;
        lastFrame.scaled = true;
    }

    // 10. Main pass.
    RunMainPass(f, offscreen);

    // 11. Blit up to the host's size.
    diagnostics::PassTimerBegin(kSlotBlit);
    if (lastFrame.scaled) RunBlit();

    // 12. Debris writes the final frame.
    diagnostics::PassTimerBegin(kSlotDebris);
    if (lastFrame.debris) {
        debris::DebrisFrame frame;
        frame.physTex = PhysFieldTexture();
        frame.fieldTex = MaskFieldTexture();
        frame.motionTex = motionEnabled ? MotionFieldTexture() : MaskFieldTexture();
        frame.motionEnabled = motionEnabled;
        frame.frameDt = frameDt;
        frame.amount = amount;
        frame.inertia = GetParamValue("Inertia", 1.0f);
        frame.collide = GetParamValue("Collide", 1.0f);
        frame.ground = GetParamValue("Ground", 1.0f);
        frame.materialOption = materialOption;
        frame.autoMaterial = autoMaterial;
        std::copy(f.hostViewport, f.hostViewport + 4, frame.hostViewport);
        debrisSystem.Render(frame, quad);
    }

    // 13. Hand the state back and close the diagnostics.
    glActiveTexture(GL_TEXTURE0);
    diagnostics::PassTimesCollect();
    diagnostics::PerfFrameEnd(perf, f.hostViewport[2], f.hostViewport[3], f.renderScale);
    return FF_SUCCESS;
}

bool FXBase::ChooseScaledTarget(const FrameContext& f) {
    if (!blitProgram.IsReady() && !blitFailed) blitFailed = !blitProgram.Compile(glsl::kQuadVS, glsl::kCopyFS);
    if (blitProgram.IsReady() && gl::AcquireSharedTarget(scaledTarget, f.renderWidth, f.renderHeight)) return true;
    return false;
}

void FXBase::RunMainPass(const FrameContext& f, const gl::SharedTargetSlot* offscreen) {
    // Offscreen targets are bound for the draw only; the host's binding comes back after it.
    std::optional<ffglex::ScopedFBOBinding> bindTarget;
    if (offscreen) {
        bindTarget.emplace(offscreen->Framebuffer());
        glViewport(0, 0, offscreen->Width(), offscreen->Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const GLuint revealTexture =
        (revealEnabled && revealBuffer[revealIdx].Exists()) ? revealBuffer[revealIdx].GetTextureID() : 0;
    ffglex::FFGLShader& program = MainProgramFor(f);
    lastFrame.mainProgram = program.GetGLID();
    {
        ffglex::ScopedShaderBinding useMain(program.GetGLID());
        // The host's frame reached only the full build.
        if (&program != &shader) SetFrameUniforms(program);
        ffglex::ScopedTextureUnits bindInputs({{0, f.frameInput},
                                                  {1, MaskFieldTexture()},
                                                  {3, motionEnabled ? MotionFieldTexture() : 0u},
                                                  {5, PhysFieldTexture()},
                                                  {6, revealTexture}});
        program.Set("inputTexture", 0);
        program.Set("maxUV", f.maxU, f.maxV);
        program.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        if (offscreen)
            program.Set("resolution", static_cast<float>(offscreen->Width()), static_cast<float>(offscreen->Height()));
        program.Set("maskField", 1);
        program.Set("beatClock", beat.Advance(GetBarPhase()));
        if (motionEnabled) program.Set("motionField", 3);
        program.Set("physField", 5);
        if (revealTexture) program.Set("revealField", 6);
        quad.Draw();
    }
    if (offscreen) RestoreViewport(f.hostViewport);
}

void FXBase::RunBlit() {
    ffglex::ScopedShaderBinding useBlit(blitProgram.GetGLID());
    ffglex::ScopedTextureUnits bindSource({{0, scaledTarget.Texture()}});
    blitProgram.Set("src", 0);
    quad.Draw();
}

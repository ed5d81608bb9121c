// The frame driver: one input frame in, one output frame into the host's
// framebuffer, through the analysis passes, the main pass and either the
// blit or the debris composite.
#include <algorithm>
#include <cmath>
#include <optional>

#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "framework/EffectAssembly.h"
#include "framework/FXBase.h"
#include "framework/FrameContext.h"
#include "framework/FrameMath.h"
#include "gl/PassDraw.h"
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
    const bool personScope = params.scope.Value() >= 0.5f;
    f.maskMode = personScope ? params.maskSource.Value() : 2.0f;
    f.lumaKey = params.lumaKey.Value();

    // 4. Sizes.
    glGetIntegerv(GL_VIEWPORT, f.hostViewport);
    diagnostics::PerfFrameBegin(perf);
    f.renderScale = framework::RenderScale(params.renderScale.Value(), f.hostViewport[2], f.hostViewport[3]);
    framework::RenderSize(f.hostViewport[2], f.hostViewport[3], f.renderScale, f.renderWidth, f.renderHeight);
    lastFrame = FrameReport{};
    lastFrame.renderScale = f.renderScale;
    lastFrame.renderWidth = f.renderWidth;
    lastFrame.renderHeight = f.renderHeight;

    // 5. Edge smoothing, from the previous frame's step.
    diagnostics::PassTimerBegin(kSlotStab);
    f.edgeSmooth = params.edgeSmooth.Value();
    f.edgeFactor = framework::EdgeFactor(f.edgeSmooth, frameDt);

    // 6. Stabilisation and reveal, only while something needs them.
    f.revealWanted = revealEnabled && params.motionMode.Value() > 0.5f && params.motion.Value() > 0.001f;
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
    const float amount = params.debris.Value();
    const int materialOption = framework::Nearest(params.material.Value());
    const gl::SharedTargetSlot* offscreen = nullptr;
    if (materialOption != 0 && amount > 0.001f && debrisSystem.Init(f.renderWidth, f.renderHeight)) {
        offscreen = &debrisSystem.EffectTarget();
        lastFrame.debris = true;
    } else if (f.renderScale < 0.999f && ChooseScaledTarget(f)) {
        offscreen = &scaledTarget;
        lastFrame.scaled = true;
    }

    // 10. Main pass, after the cells it reads.
    f.cellTable = RunCellPass(f, offscreen);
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
        frame.inertia = params.inertia.Value();
        frame.collide = params.collide.Value();
        frame.ground = params.ground.Value();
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
    if (!blitProgram.IsReady() && !blitFailed) blitFailed = !blitProgram.Compile(glsl::kQuadVS, glsl::kCopyFS, {glsl::kCopySrc});
    if (blitProgram.IsReady() && gl::AcquireSharedTarget(scaledTarget, f.renderWidth, f.renderHeight)) return true;
    return false;
}

bool FXBase::RunCellPass(FrameContext& f, const gl::SharedTargetSlot* offscreen) {
    if (!CellTableUsed() || cellFailed) return false;
    // The grid over the main pass's image, with room for a cell either side
    // and one more for rounding; past a size no texture takes, the main pass
    // works its cells out per pixel.
    constexpr int kLargest = 8192;
    const double width = offscreen ? offscreen->Width() : viewport.width;
    const double height = offscreen ? offscreen->Height() : viewport.height;
    const double side = static_cast<double>(cellSide.Value()) * cellSideShare;
    if (!(side > 0.0)) return false;
    const double cols = std::ceil(width / std::max(height, 1.0) / side) + 3.0;
    const double rows = std::ceil(1.0 / side) + 3.0;
    if (cols * cellTexels > kLargest || rows > kLargest) return false;
    const int tableW = static_cast<int>(cols) * cellTexels, tableH = static_cast<int>(rows);

    if (!cellProgram.IsReady()) {
        cellFailed = !cellProgram.Compile(vertexShaderCode, BuildFragmentSource(framework::AssembleCellProgram(effectSource)));
        if (cellFailed) return false;
        cellProgram.SetSamplers(framework::kMainSamplers);
    }
    if (cellTable.GetWidth() < tableW || cellTable.GetHeight() < tableH) {
        const int w = std::max(tableW, cellTable.GetWidth()), h = std::max(tableH, cellTable.GetHeight());
        cellTable.Release();
        if (!cellTable.Create(w, h, GL_RGBA32F)) return false;
    }
    {
        ffglex::ScopedFBOBinding bindTable(cellTable.GetGLID());
        glViewport(0, 0, tableW, tableH);
        ffglex::ScopedShaderBinding useCells(cellProgram.GetGLID());
        SetFrameUniforms(cellProgram);
        ffglex::ScopedTextureUnits bindInputs({{framework::kMainMask, MaskFieldTexture()},
                                                  {framework::kMainPhys, PhysFieldTexture()}});
        cellProgram.Set("maxUV", f.maxU, f.maxV);
        cellProgram.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        cellProgram.Set("resolution", static_cast<float>(width), static_cast<float>(height));
        cellProgram.Set("cellGrid", static_cast<float>(cols), static_cast<float>(rows));
        quad.Draw();
    }
    RestoreViewport(f.hostViewport);
    f.cellGridX = static_cast<float>(cols);
    f.cellGridY = static_cast<float>(rows);
    return true;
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
        (revealEnabled && revealBuffer.Current().Exists()) ? revealBuffer.Current().GetTextureID() : 0;
    ffglex::FFGLShader& program = MainProgramFor(f);
    lastFrame.mainProgram = program.GetGLID();
    {
        ffglex::ScopedShaderBinding useMain(program.GetGLID());
        // The host's frame reached only the full build.
        if (&program != &shader) SetFrameUniforms(program);
        ffglex::ScopedTextureUnits bindInputs({{framework::kMainInput, f.frameInput},
                                                  {framework::kMainMask, MaskFieldTexture()},
                                                  {framework::kMainMotion, motionEnabled ? MotionFieldTexture() : 0u},
                                                  {framework::kMainPhys, PhysFieldTexture()},
                                                  {framework::kMainReveal, revealTexture},
                                                  {framework::kMainCells, f.cellTable ? cellTable.GetTextureID() : 0u}});
        program.Set("maxUV", f.maxU, f.maxV);
        program.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        if (offscreen)
            program.Set("resolution", static_cast<float>(offscreen->Width()), static_cast<float>(offscreen->Height()));
        program.Set("beatClock", beat.Advance(GetBarPhase()));
        program.Set("cellGrid", f.cellGridX, f.cellGridY);
        quad.Draw();
    }
    if (offscreen) RestoreViewport(f.hostViewport);
}

void FXBase::RunBlit() {
    ffglex::ScopedShaderBinding useBlit(blitProgram.GetGLID());
    ffglex::ScopedTextureUnits bindSource({{glsl::kCopySrc, scaledTarget.Texture()}});
    quad.Draw();
}

// The frame: one input frame in, one output frame into the host's
// framebuffer, through the input's history, the analysis passes, the main
// pass and either the blit or the debris composite. The order of the passes
// is here; what each draws is in the objects that hold it.
#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "diagnostics/PassTimes.h"
#include "framework/EffectAssembly.h"

namespace framework {

FXBase::FXBase() : Effect(false) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

// GL objects are released by Clean on the host's context; nothing here may
// touch GL.
FXBase::~FXBase() = default;

ffgl::ParamHandle FXBase::AddRangeParam(const std::string& name, float defaultValue, float min, float max) {
    return AddParam(ffgl::ParamRange::Create(name, defaultValue, {min, max}));
}

ffgl::ParamHandle FXBase::AddOptionParam(const std::string& name, const std::vector<std::string>& labels,
                                           int defaultIndex) {
    return AddParam(ffgl::ParamOption::Create(name, labels, defaultIndex));
}

void FXBase::SetupEffect(const std::string& source, const EffectSetup& setup) {
    autoMaterial = std::min(std::max(static_cast<int>(setup.autoMaterial), 0), debris::kDebrisMaterialCount - 1);

    // An effect that brings its own motion sensitivity runs without the
    // framework's motion field and reveal.
    const bool ownMotion = FindParam("Motion_Sens") != nullptr;
    if (!ownMotion) {
        revealEnabled = true;
        params.motionMode = AddOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0);
        params.motion = AddRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        params.motionSens = AddRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        params.motionDecay = AddRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
        motionEnabled = true;
    }
    if (setup.studioRelief) params.studio3D = AddRangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);

    const bool fullFrame = setup.mask == EffectSetup::Mask::FullFrame;
    const bool lumaKey = setup.mask == EffectSetup::Mask::PersonByLuma;
    params.debris = AddRangeParam("Debris", 0.35f, 0.0f, 1.0f);
    params.collide = AddRangeParam("Collide", 1.0f, 0.0f, 1.0f);
    params.ground = AddRangeParam("Ground", 1.0f, 0.0f, 1.0f);
    params.material = AddOptionParam("Material", debris::MaterialOptionLabels(), 0);
    params.edgeSmooth = AddRangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    params.inertia = AddRangeParam("Inertia", 1.0f, 0.0f, 2.0f);
    params.scope = AddOptionParam("Scope", {"Full Frame", "Person"}, fullFrame ? 0 : 1);
    params.maskSource = AddOptionParam("Mask_Source", {"Alpha (VeyAlpha)", "Luma Key"}, lumaKey ? 1 : 0);
    params.lumaKey = AddRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    params.renderScale = AddOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    for (unsigned i = 0; i < GetNumParams(); ++i) {
        ffgl::Param* p = GetParam(i);
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }

    if (!setup.cellSideParam.empty()) {
        cellSide = ffgl::ParamHandle(FindParam(setup.cellSideParam));
        cellSideShare = setup.cellSideShare;
        cellTexels = std::max(setup.cellTexels, 1);
    }
    std::vector<ffgl::ParamHandle> reliefAmounts;
    for (const std::string& amount : ReliefAmounts(source)) reliefAmounts.emplace_back(FindParam(amount));
    mainPrograms.Setup(source, setup.studioRelief, revealEnabled, CellTableUsed(), std::move(reliefAmounts));
    SetFragmentShader(AssembleEffectProgram(source, setup.studioRelief, revealEnabled, true, CellTableUsed()));
}

FFResult FXBase::Init() {
    // The pass timings' queries live on this context while an instance does.
    diagnostics::PassTimesAttach(this);
    shader.SetSamplers(kMainSamplers);
    if (!inputHistory.Link() || !analysis.Link(motionEnabled)) return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::Clean() {
    inputHistory.Release();
    analysis.Release();
    mainPrograms.Release();
    cellTable.Release();
    blit.Release();
    gl::ReleaseSharedTarget(scaledTarget);
    debrisSystem.Clean();
    diagnostics::PerfReleaseQueries(perf);
    diagnostics::PassTimesDetach(this);
}

namespace {

enum PassSlot { kSlotStab, kSlotFields, kSlotHist, kSlotPre, kSlotState, kSlotMain, kSlotBlit, kSlotDebris };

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

    // 2. Field set; new fields start their velocity history again.
    const int fieldH = FieldHeight(viewport.width, viewport.height);
    const FieldSet::State fields = analysis.EnsureFields(kFieldWidth, fieldH, motionEnabled);
    if (fields == FieldSet::State::Failed) return FF_FAIL;
    if (fields == FieldSet::State::Made) lastPhysTime = -1.0;
    f.fieldTexelX = 1.0f / static_cast<float>(kFieldWidth);
    f.fieldTexelY = 1.0f / static_cast<float>(fieldH);

    // 3. Mask inputs.
    const bool personScope = params.scope.Value() >= 0.5f;
    f.maskMode = personScope ? params.maskSource.Value() : 2.0f;
    f.lumaKey = params.lumaKey.Value();
    f.motionSens = params.motionSens.Value();
    f.motionDecay = params.motionDecay.Value();

    // 4. Sizes.
    glGetIntegerv(GL_VIEWPORT, f.hostViewport);
    diagnostics::PerfFrameBegin(perf);
    f.renderScale = RenderScale(params.renderScale.Value(), f.hostViewport[2], f.hostViewport[3]);
    RenderSize(f.hostViewport[2], f.hostViewport[3], f.renderScale, f.renderWidth, f.renderHeight);
    lastFrame = FrameReport{};
    lastFrame.renderScale = f.renderScale;
    lastFrame.renderWidth = f.renderWidth;
    lastFrame.renderHeight = f.renderHeight;

    // 5. Edge smoothing, from the previous frame's step.
    diagnostics::PassTimerBegin(kSlotStab);
    f.edgeSmooth = params.edgeSmooth.Value();
    f.edgeFactor = EdgeFactor(f.edgeSmooth, frameDt);

    // 6. Stabilisation and reveal, only while something needs them.
    f.revealWanted = revealEnabled && params.motionMode.Value() > 0.5f && params.motion.Value() > 0.001f;
    if ((personScope && f.edgeSmooth > 0.001f) || f.revealWanted) {
        const InputHistory::Ran ran = inputHistory.Run(f, frameDt, quad);
        lastFrame.stabPass = ran.stab;
        lastFrame.revealPass = ran.reveal;
    } else {
        inputHistory.Stop();
    }

    // 7. Analysis fields; the velocity runs with this frame's step.
    diagnostics::PassTimerBegin(kSlotFields);
    analysis.RunMaskField(f, quad);
    if (motionEnabled) analysis.RunMotion(f, frameDt, quad);
    frameDt = FrameStep(lastPhysTime, GetHostTime());
    analysis.RunVelocity(f, frameDt, quad);

    // 8. Sections this effect does not use, kept so the timing columns line up.
    diagnostics::PassTimerBegin(kSlotHist);
    diagnostics::PassTimerBegin(kSlotPre);
    diagnostics::PassTimerBegin(kSlotState);

    // 9. Where the main pass draws.
    diagnostics::PassTimerBegin(kSlotMain);
    const float amount = params.debris.Value();
    const int materialOption = Nearest(params.material.Value());
    const gl::SharedTargetSlot* offscreen = nullptr;
    if (materialOption != 0 && amount > 0.001f &&
        debrisSystem.Init(f.renderWidth, f.renderHeight, f.hostViewport[2], f.hostViewport[3])) {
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
        const FieldSet& fieldSet = analysis.Fields();
        frame.physTex = fieldSet.PhysField();
        frame.fieldTex = fieldSet.MaskField();
        frame.motionTex = motionEnabled ? fieldSet.MotionField() : fieldSet.MaskField();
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
    return blit.Link() && gl::AcquireSharedTarget(scaledTarget, f.renderWidth, f.renderHeight);
}

bool FXBase::RunCellPass(FrameContext& f, const gl::SharedTargetSlot* offscreen) {
    if (!CellTableUsed()) return false;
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

    gl::FFGLShader* cells = mainPrograms.Cells(*this);
    if (!cells) return false;
    if (cellTable.GetWidth() < tableW || cellTable.GetHeight() < tableH) {
        const int w = std::max(tableW, cellTable.GetWidth()), h = std::max(tableH, cellTable.GetHeight());
        cellTable.Release();
        if (!cellTable.Create(w, h, GL_RGBA32F)) return false;
    }
    {
        gl::ScopedFBOBinding bindTable(cellTable.GetGLID());
        gl::ScopedViewport fitTable(0, 0, tableW, tableH);
        gl::ScopedShaderBinding useCells(cells->GetGLID());
        SetFrameUniforms(*cells);
        gl::ScopedTextureUnits bindInputs({{kMainMask, analysis.Fields().MaskField()},
                                               {kMainPhys, analysis.Fields().PhysField()}});
        cells->Set("maxUV", f.maxU, f.maxV);
        cells->Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        cells->Set("resolution", static_cast<float>(width), static_cast<float>(height));
        cells->Set("cellGrid", static_cast<float>(cols), static_cast<float>(rows));
        quad.Draw();
    }
    f.cellGridX = static_cast<float>(cols);
    f.cellGridY = static_cast<float>(rows);
    return true;
}

void FXBase::RunMainPass(const FrameContext& f, const gl::SharedTargetSlot* offscreen) {
    // Offscreen targets are bound for the draw only; the host's binding and
    // viewport come back after it.
    std::optional<gl::ScopedFBOBinding> bindTarget;
    std::optional<gl::ScopedViewport> fitTarget;
    if (offscreen) {
        bindTarget.emplace(offscreen->Framebuffer());
        fitTarget.emplace(0, 0, offscreen->Width(), offscreen->Height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const FieldSet& fields = analysis.Fields();
    const GLuint revealTexture = revealEnabled ? inputHistory.TrailTexture() : 0;
    MainPrograms::Blocks blocks;
    blocks.studio = params.studio3D.Value() > 0.001f;
    blocks.reveal = f.revealWanted;
    blocks.cellTable = f.cellTable;
    gl::FFGLShader& program = mainPrograms.For(*this, shader, blocks);
    lastFrame.mainProgram = program.GetGLID();
    {
        gl::ScopedShaderBinding useMain(program.GetGLID());
        // The host's frame reached only the full build.
        if (&program != &shader) SetFrameUniforms(program);
        gl::ScopedTextureUnits bindInputs({{kMainInput, f.frameInput},
                                               {kMainMask, fields.MaskField()},
                                               {kMainMotion, motionEnabled ? fields.MotionField() : 0u},
                                               {kMainPhys, fields.PhysField()},
                                               {kMainReveal, revealTexture},
                                               {kMainCells, f.cellTable ? cellTable.GetTextureID() : 0u}});
        program.Set("maxUV", f.maxU, f.maxV);
        program.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        if (offscreen)
            program.Set("resolution", static_cast<float>(offscreen->Width()), static_cast<float>(offscreen->Height()));
        program.Set("beatClock", beat.Advance(GetBarPhase()));
        program.Set("cellGrid", f.cellGridX, f.cellGridY);
        quad.Draw();
    }
}

void FXBase::RunBlit() {
    gl::ScopedShaderBinding useBlit(blit.Program().GetGLID());
    gl::ScopedTextureUnits bindSource({{kBlitSource, scaledTarget.Texture()}});
    quad.Draw();
}

}  // namespace framework

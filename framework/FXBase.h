// The framework every effect of the family derives from: its common
// parameters and the order of a frame's passes. The passes themselves live in
// the objects it holds (the input's history, the analysis passes and their
// field set, the main program's builds, the debris system). An effect only
// registers its own parameters and hands over its GLSL source.
#pragma once

#include <string>
#include <vector>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisSystem.h"
#include "diagnostics/PerfLog.h"
#include "framework/Plugin.h"
#include "framework/AnalysisPasses.h"
#include "framework/FrameContext.h"
#include "framework/FrameMath.h"
#include "framework/InputHistory.h"
#include "framework/MainPrograms.h"
#include "framework/glsl/Copy.glsl.h"
#include "gl/Framebuffer.h"
#include "gl/Pass.h"
#include "gl/SharedTargets.h"

namespace framework {

// What an effect asks of the framework when it sets itself up.
struct EffectSetup {
    // Which subject the mask starts from: the defaults of Scope and Mask_Source.
    enum class Mask : int { PersonByAlpha, PersonByLuma, FullFrame };

    bool studioRelief = false;  // registers Studio_3D and builds the studio relief in
    debris::MaterialId autoMaterial = debris::MaterialId::Fragment;  // what "Auto" picks
    Mask mask = Mask::PersonByAlpha;

    // A cell table: values the same for every pixel of a cell of the effect's
    // square grids, worked out once a frame by a cells pass before the main
    // pass (the effect's GLSL defines vec4 cellTexel(ivec2 texel)). The
    // finest grid's cell side is the parameter cellSideParam times
    // cellSideShare, in image heights; a cell takes cellTexels texels of a
    // row. No table while cellSideParam is empty.
    std::string cellSideParam;
    float cellSideShare = 1.0f;
    int cellTexels = 1;
};

class FXBase : public Effect {
public:
    ~FXBase() override;

    int GetAutoMaterial() const { return autoMaterial; }
    bool IsMotionEnabled() const { return motionEnabled; }
    bool IsRevealEnabled() const { return revealEnabled; }

    // Read-only views of the pipeline for diagnostics and tests.
    const FieldSet& Fields() const { return analysis.Fields(); }
    const InputHistory& Input() const { return inputHistory; }
    float FrameDt() const { return frameDt; }
    double LastPhysTime() const { return lastPhysTime; }
    float BeatClock() const { return beat.barCount + beat.lastBarPhase; }
    const gl::SharedTargetSlot& ScaledTarget() const { return scaledTarget; }
    const debris::DebrisSystem& Debris() const { return debrisSystem; }
    const diagnostics::PerfStats& PerfRecord() const { return perf; }
    // What the last frame did: which passes ran and where the main pass drew.
    struct FrameReport {
        bool stabPass = false;
        bool revealPass = false;
        bool scaled = false;
        bool debris = false;
        GLuint mainProgram = 0;  // the build of the main program that drew
        float renderScale = 1.0f;
        int renderWidth = 0;
        int renderHeight = 0;
    };
    const FrameReport& LastFrame() const { return lastFrame; }

protected:
    FXBase();

    // Called once by the effect's constructor after its own parameters.
    void SetupEffect(const std::string& source, const EffectSetup& setup);

    ffgl::ParamHandle AddRangeParam(const std::string& name, float defaultValue, float min, float max);
    ffgl::ParamHandle AddOptionParam(const std::string& name, const std::vector<std::string>& labels,
                                       int defaultIndex);

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* pGL) override;
    void Clean() override;

private:
    bool CellTableUsed() const { return cellTexels > 0 && cellSide.IsRegistered(); }
    bool RunCellPass(FrameContext& f, const gl::SharedTargetSlot* offscreen);
    void RunMainPass(const FrameContext& f, const gl::SharedTargetSlot* offscreen);
    void RunBlit();
    bool ChooseScaledTarget(const FrameContext& f);

    // The framework's parameters, as SetupEffect registered them; the motion
    // ones only while the framework runs motion, Studio_3D only with the relief.
    struct Params {
        ffgl::ParamHandle motionMode, motion, motionSens, motionDecay, studio3D;
        ffgl::ParamHandle debris, collide, ground, material, edgeSmooth, inertia;
        ffgl::ParamHandle scope, maskSource, lumaKey, renderScale;
    };

    // Set up once by SetupEffect.
    Params params;
    int autoMaterial = 0;
    bool motionEnabled = false;
    bool revealEnabled = false;
    // The cell table's grid, as EffectSetup gave it.
    ffgl::ParamHandle cellSide;
    float cellSideShare = 1.0f;
    int cellTexels = 0;

    // Frame driver state.
    float frameDt = 1.0f / 60.0f;
    double lastPhysTime = -1.0;
    BeatCounter beat;
    FrameReport lastFrame;

    InputHistory inputHistory;
    AnalysisPasses analysis;
    MainPrograms mainPrograms;
    // The cells pass's table (grown, never shrunk; a frame uses its lower-left corner).
    gl::FFGLFBO cellTable;
    // The main pass drawn smaller, then copied up to the host's size.
    static constexpr gl::Sampler kBlitSource{"src", 0};
    gl::Pass blit{framework::glsl::kCopy, {kBlitSource}};
    gl::SharedTargetSlot scaledTarget;

    debris::DebrisSystem debrisSystem;
    diagnostics::PerfStats perf;
};

}  // namespace framework

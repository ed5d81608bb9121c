// The framework every effect of the family derives from: common parameters,
// main-program assembly, the analysis fields, the render pipeline and its GL
// resources. An effect only registers its own parameters and hands over its
// GLSL source.
#pragma once

#include <string>
#include <vector>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisSystem.h"
#include "diagnostics/PerfLog.h"
#include "gl/Framebuffer.h"
#include "ffgl/FFGLPluginSDK.h"
#include "gl/Shader.h"
#include "framework/FrameMath.h"
#include "gl/PingPong.h"
#include "gl/SharedTargets.h"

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

class FXBase : public ffglqs::Effect {
public:
    ~FXBase() override;

    int GetAutoMaterial() const { return autoMaterial; }
    bool IsMotionEnabled() const { return motionEnabled; }
    bool IsRevealEnabled() const { return revealEnabled; }

    // Read-only views of the pipeline for diagnostics and tests.
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    float FrameDt() const { return frameDt; }
    double LastPhysTime() const { return lastPhysTime; }
    float BeatClock() const { return beat.barCount + beat.lastBarPhase; }
    GLuint MaskFieldTexture() const { return fieldHistory.Current().GetTextureID(); }
    GLuint MotionFieldTexture() const { return motionBuffer.Current().GetTextureID(); }
    GLuint PhysFieldTexture() const { return physBuffer.Current().GetTextureID(); }
    GLuint RevealFieldTexture() const { return revealBuffer.Current().GetTextureID(); }
    GLuint StabTexture() const { return stabBuffer.Current().GetTextureID(); }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }
    bool StabActive() const { return stabActive; }
    int StabWarmUp() const { return stabBuffer.WarmUp(); }
    int RevealWarmUp() const { return revealBuffer.WarmUp(); }
    bool RevealActive() const { return revealActive; }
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

    ffglqs::ParamHandle AddRangeParam(const std::string& name, float defaultValue, float min, float max);
    ffglqs::ParamHandle AddOptionParam(const std::string& name, const std::vector<std::string>& labels,
                                       int defaultIndex);

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* pGL) override;
    void Clean() override;

    bool AllocateFieldSet(int width, int height);

private:
    struct FrameContext;

    void RunStabSection(FrameContext& f);
    bool EnsureStabTargets(const FrameContext& f);
    bool EnsureRevealResources();
    void RunMaskField(const FrameContext& f);
    void RunMotionPass(const FrameContext& f);
    void RunPhysics(const FrameContext& f);
    void FindReliefSwitches(const std::string& source);
    bool CellTableUsed() const { return cellTexels > 0 && cellSide.IsRegistered(); }
    bool RunCellPass(FrameContext& f, const gl::SharedTargetSlot* offscreen);
    ffglex::FFGLShader& MainProgramFor(const FrameContext& f);
    void RunMainPass(const FrameContext& f, const gl::SharedTargetSlot* offscreen);
    void RunBlit();
    bool ChooseScaledTarget(const FrameContext& f);
    void ReleaseFieldSet();

    // The framework's parameters, as SetupEffect registered them; the motion
    // ones only while the framework runs motion, Studio_3D only with the relief.
    struct Params {
        ffglqs::ParamHandle motionMode, motion, motionSens, motionDecay, studio3D;
        ffglqs::ParamHandle debris, collide, ground, material, edgeSmooth, inertia;
        ffglqs::ParamHandle scope, maskSource, lumaKey, renderScale;
    };

    // Set up once by SetupEffect.
    Params params;
    int autoMaterial = 0;
    bool motionEnabled = false;
    bool revealEnabled = false;
    bool make3DEnabled = false;
    std::string effectSource;
    // Whether the effect calls the volume relief, and the parameters it passes
    // as the amounts when every amount is one (then frames with all of them
    // off leave the relief out).
    bool reliefUsed = false;
    bool reliefSwitchable = false;
    std::vector<ffglqs::ParamHandle> reliefAmounts;
    // The cell table's grid, as EffectSetup gave it.
    ffglqs::ParamHandle cellSide;
    float cellSideShare = 1.0f;
    int cellTexels = 0;

    // Frame driver state.
    float frameDt = 1.0f / 60.0f;
    double lastPhysTime = -1.0;
    framework::BeatCounter beat;
    bool stabActive = false;
    bool revealActive = false;
    bool blitFailed = false;
    bool historyFailed = false;
    gl::SharedTargetSlot scaledTarget;
    FrameReport lastFrame;

    // Pass programs.
    ffglex::FFGLShader maskProgram;
    ffglex::FFGLShader blurProgram;
    ffglex::FFGLShader motionProgram;
    ffglex::FFGLShader signalProgram;
    ffglex::FFGLShader quietAlongXProgram;
    ffglex::FFGLShader quietAlongYProgram;
    ffglex::FFGLShader flowTermsProgram;
    ffglex::FFGLShader velocitySourceProgram;
    ffglex::FFGLShader physicsProgram;
    ffglex::FFGLShader stabProgram;       // a target smaller than the input
    ffglex::FFGLShader stabWholeProgram;  // a target of the input's size
    ffglex::FFGLShader temporalProgram;
    ffglex::FFGLShader revealProgram;
    ffglex::FFGLShader blitProgram;
    // Builds of the main program without the blocks switched off this frame,
    // indexed by studio relief (1) + motion reveal (2) + volume relief (4)
    // kept + cells read from the table (8); compiled on first use.
    ffglex::FFGLShader leanPrograms[16];
    bool leanFailed[16] = {};
    // The cells pass and its table (grown, never shrunk; a frame uses its
    // lower-left corner).
    ffglex::FFGLShader cellProgram;
    bool cellFailed = false;
    ffglex::FFGLFBO cellTable;

    // Field set: 480 texels wide, shared layout with the analysis GLSL.
    int fieldWidth = 0;
    int fieldHeight = 0;
    ffglex::FFGLFBO fieldA;
    ffglex::FFGLFBO fieldB;
    ffglex::FFGLFBO quietAlongX;  // the flow-window test per 2x2 block: along x, then the map
    ffglex::FFGLFBO quietMap;
    gl::PingPong fieldHistory;
    gl::PingPong motionBuffer;
    gl::PingPong physBuffer;
    gl::PingPong signalBuffer;  // flips with physBuffer: the flow reads the signal of the same frame
    ffglex::FFGLFBO flowTerms;  // the flow window's terms, 3 texels past each edge

    // Stabilisation and reveal: cover the whole input texture.
    gl::PingPong stabBuffer;
    gl::PingPong revealBuffer;
    int stabWidth = 0;
    int stabHeight = 0;

    debris::DebrisSystem debrisSystem;
    diagnostics::PerfStats perf;
};

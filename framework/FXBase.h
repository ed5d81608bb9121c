// The framework every effect of the family derives from: common parameters,
// main-program assembly, the analysis fields, the render pipeline and its GL
// resources. An effect only registers its own parameters and hands over its
// GLSL source.
#pragma once

#include <string>
#include <vector>

#include "debris/DebrisSystem.h"
#include "diagnostics/PerfLog.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLPluginSDK.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameMath.h"
#include "gl/SharedTargets.h"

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
    GLuint MaskFieldTexture() const { return fieldHistory[fieldIdx].GetTextureID(); }
    GLuint MotionFieldTexture() const { return motionBuffer[motionIdx].GetTextureID(); }
    GLuint PhysFieldTexture() const { return physBuffer[physIdx].GetTextureID(); }
    GLuint RevealFieldTexture() const { return revealBuffer[revealIdx].GetTextureID(); }
    GLuint StabTexture() const { return stabBuffer[stabIdx].GetTextureID(); }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }
    bool StabActive() const { return stabActive; }
    int StabWarmUp() const { return stabWarm; }
    int RevealWarmUp() const { return revealWarm; }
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
    void SetupEffect(const std::string& source, bool make3D, int autoMaterialIndex, int maskDefault);

    void AddRangeParam(const std::string& name, float defaultValue, float min, float max);
    void AddOptionParam(const std::string& name, const std::vector<std::string>& labels, int defaultIndex);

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
    ffglex::FFGLShader& MainProgramFor(const FrameContext& f);
    void RunMainPass(const FrameContext& f, const gl::SharedTargetSlot* offscreen);
    void RunBlit();
    bool ChooseScaledTarget(const FrameContext& f);
    void ReleaseFieldSet();

    // Set up once by SetupEffect.
    int autoMaterial = 0;
    bool motionEnabled = false;
    bool revealEnabled = false;
    bool make3DEnabled = false;
    std::string effectSource;
    // The parameters the effect passes as volume relief amounts, and whether
    // every amount is one (then frames with all of them off leave the relief out).
    std::vector<std::string> reliefAmounts;
    bool reliefSwitchable = false;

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
    ffglex::FFGLShader spreadProgram;
    ffglex::FFGLShader physicsProgram;
    ffglex::FFGLShader stabProgram;
    ffglex::FFGLShader temporalProgram;
    ffglex::FFGLShader revealProgram;
    ffglex::FFGLShader blitProgram;
    // Builds of the main program without the blocks switched off this frame,
    // indexed by studio relief (1) + motion reveal (2) + volume relief (4)
    // kept; compiled on first use.
    ffglex::FFGLShader leanPrograms[8];
    bool leanFailed[8] = {};

    // Field set: 480 texels wide, shared layout with the analysis GLSL.
    int fieldWidth = 0;
    int fieldHeight = 0;
    ffglex::FFGLFBO fieldA;
    ffglex::FFGLFBO fieldB;
    ffglex::FFGLFBO fieldHistory[2];
    int fieldIdx = 0;
    int fieldWarm = 0;
    ffglex::FFGLFBO motionBuffer[2];
    int motionIdx = 0;
    int motionWarm = 0;
    ffglex::FFGLFBO physBuffer[2];
    ffglex::FFGLFBO signalBuffer[2];
    int physIdx = 0;
    int physWarm = 0;

    // Stabilisation and reveal: cover the whole input texture.
    ffglex::FFGLFBO stabBuffer[2];
    ffglex::FFGLFBO revealBuffer[2];
    int stabIdx = 0;
    int revealIdx = 0;
    int stabWarm = 0;
    int revealWarm = 0;
    int stabWidth = 0;
    int stabHeight = 0;

    debris::DebrisSystem debrisSystem;
    diagnostics::PerfStats perf;
};

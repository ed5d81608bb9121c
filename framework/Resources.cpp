#include "debris/DebrisSystem.h"
#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "framework/FXBase.h"
#include "framework/glsl/PassShaders.h"

FFResult FXBase::Init() {
    // The pass timings' queries live on this context while an instance does.
    diagnostics::PassTimesAttach(this);
    if (!maskProgram.Compile(glsl::kQuadVS, glsl::kMaskFS)) return FF_FAIL;
    if (!blurProgram.Compile(glsl::kQuadVS, glsl::kBlurFS)) return FF_FAIL;
    if (motionEnabled && !motionProgram.Compile(glsl::kQuadVS, glsl::kMotionFS)) return FF_FAIL;
    if (!signalProgram.Compile(glsl::kQuadVS, glsl::kSignalFS)) return FF_FAIL;
    if (!spreadProgram.Compile(glsl::kQuadVS, glsl::kSpreadFS)) return FF_FAIL;
    if (!physicsProgram.Compile(glsl::kQuadVS, glsl::kPhysicsFS)) return FF_FAIL;
    if (!stabProgram.Compile(glsl::kQuadVS, glsl::kStabFS)) return FF_FAIL;
    if (!temporalProgram.Compile(glsl::kQuadVS, glsl::kTemporalFS)) return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::ReleaseFieldSet() {
    fieldA.Release();
    fieldB.Release();
    for (int i = 0; i < 2; ++i) {
        fieldHistory[i].Release();
        motionBuffer[i].Release();
        physBuffer[i].Release();
        signalBuffer[i].Release();
    }
}

void FXBase::Clean() {
    for (ffglex::FFGLShader* p : {&maskProgram, &blurProgram, &motionProgram, &signalProgram, &spreadProgram,
                                  &physicsProgram, &stabProgram, &temporalProgram, &revealProgram, &blitProgram})
        p->Release();
    for (int i = 0; i < 8; ++i) {
        leanPrograms[i].Release();
        leanFailed[i] = false;
    }
    debrisSystem.Clean();

    ReleaseFieldSet();
    for (int i = 0; i < 2; ++i) {
        stabBuffer[i].Release();
        revealBuffer[i].Release();
    }
    gl::ReleaseSharedTarget(scaledTarget);

    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    stabActive = revealActive = historyFailed = blitFailed = false;
    diagnostics::PerfReleaseQueries(perf);
    diagnostics::PassTimesDetach(this);
}

bool FXBase::AllocateFieldSet(int w, int h) {
    const bool complete = fieldA.Exists() && fieldB.Exists() && fieldHistory[0].Exists() &&
                          fieldHistory[1].Exists() && physBuffer[0].Exists() && physBuffer[1].Exists() &&
                          signalBuffer[0].Exists() && signalBuffer[1].Exists() &&
                          (!motionEnabled || (motionBuffer[0].Exists() && motionBuffer[1].Exists()));
    if (complete && w == fieldWidth && h == fieldHeight) return true;

    // Any failure leaves the set incomplete, so the next frame rebuilds it.
    auto recreate = [w, h](ffglex::FFGLFBO& target) {
        target.Release();
        return target.Create(w, h, GL_RGBA16F);
    };
    if (!recreate(fieldA) || !recreate(fieldB) || !recreate(fieldHistory[0]) || !recreate(fieldHistory[1]))
        return false;
    fieldWidth = w;
    fieldHeight = h;
    fieldWarm = 2;

    if (motionEnabled) {
        for (ffglex::FFGLFBO& m : motionBuffer) {
            if (!recreate(m)) return false;
            m.ClearToZero();
        }
        motionWarm = 2;
    }
    for (int i = 0; i < 2; ++i) {
        if (!recreate(physBuffer[i]) || !recreate(signalBuffer[i])) return false;
        physBuffer[i].ClearToZero();
        signalBuffer[i].ClearToZero();
    }
    physWarm = 2;
    lastPhysTime = -1.0;
    return true;
}

/*
 * Creates and frees the GL objects the frame driver draws with. Init compiles the analysis and
 * stabilisation programs, and one failure there fails the instance; the blit and cells programs
 * are compiled on first use, where a failure only changes how the frame is drawn. AllocateFieldSet
 * is called for each frame before the analysis passes and rebuilds the fields only when one is
 * missing or the size has changed. Clean releases everything and clears the failure flags, so a
 * later Init starts afresh.
 */
#include "debris/DebrisSystem.h"
#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "framework/EffectAssembly.h"
#include "framework/FXBase.h"
#include "framework/glsl/PassShaders.h"

FFResult FXBase::Init() {
    // The pass timings' queries live on this context while an instance does.
    diagnostics::PassTimesAttach(this);
    // InitGL has already compiled the main program by the time it calls Init.
    shader.SetSamplers(framework::kMainSamplers);
    if (!maskProgram.Compile(glsl::kQuadVS, glsl::kMaskFS, {glsl::kMaskInput})) return FF_FAIL;
    if (!blurProgram.Compile(glsl::kQuadVS, glsl::kBlurFS, {glsl::kBlurSrc})) return FF_FAIL;
    if (motionEnabled && !motionProgram.Compile(glsl::kQuadVS, glsl::kMotionFS, {glsl::kMotionInput, glsl::kMotionPrev})) return FF_FAIL;
    if (!signalProgram.Compile(glsl::kQuadVS, glsl::kSignalFS, {glsl::kSignalField, glsl::kSignalPrev})) return FF_FAIL;
    // This step writes 1 where it finds signal and the next writes 1 where it finds none, so their
    // outputs are not interchangeable.
    if (!quietAlongXProgram.Compile(glsl::kQuadVS, glsl::kQuietAlongXFS, {glsl::kQuietSrc})) return FF_FAIL;
    if (!quietAlongYProgram.Compile(glsl::kQuadVS, glsl::kQuietAlongYFS, {glsl::kQuietSrc})) return FF_FAIL;
    if (!flowTermsProgram.Compile(glsl::kQuadVS, glsl::kFlowTermsFS,
                                  {glsl::kFlowTermsField, glsl::kFlowTermsSignal, glsl::kFlowTermsQuiet})) return FF_FAIL;
    if (!velocitySourceProgram.Compile(glsl::kQuadVS, glsl::kVelocitySourceFS,
                                       {glsl::kVelocitySourceField, glsl::kVelocitySourcePrev})) return FF_FAIL;
    if (!physicsProgram.Compile(glsl::kQuadVS, glsl::kPhysicsFS,
                                {glsl::kPhysicsSource, glsl::kPhysicsTerms, glsl::kPhysicsQuiet})) return FF_FAIL;
    if (!stabProgram.Compile(glsl::kQuadVS, glsl::kStabFS, {glsl::kStabInput, glsl::kStabPrev})) return FF_FAIL;
    // Fetches the input texel for texel, which fits only a target of the input's size; stabProgram
    // filters for smaller ones.
    if (!stabWholeProgram.Compile(glsl::kQuadVS, glsl::kStabWholeFS, {glsl::kStabInput, glsl::kStabPrev}))
        return FF_FAIL;
    if (!temporalProgram.Compile(glsl::kQuadVS, glsl::kTemporalFS, {glsl::kTemporalCur, glsl::kTemporalPrev})) return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::ReleaseFieldSet() {
    fieldA.Release();
    fieldB.Release();
    quietAlongX.Release();
    quietMap.Release();
    flowTerms.Release();
    for (gl::PingPong* pair : {&fieldHistory, &motionBuffer, &physBuffer, &signalBuffer}) pair->Release();
}

void FXBase::Clean() {
    // Some of these may never have been compiled: motionProgram without motion, the blit and cells
    // programs before their first use.
    for (ffglex::FFGLShader* p : {&maskProgram, &blurProgram, &motionProgram, &signalProgram, &quietAlongXProgram,
                                  &quietAlongYProgram, &flowTermsProgram, &velocitySourceProgram, &physicsProgram,
                                  &stabProgram, &stabWholeProgram, &temporalProgram, &revealProgram, &blitProgram,
                                  &cellProgram})
        p->Release();
    // While this is set RunCellPass returns at once, so a failed compile is not tried again until
    // it is cleared here.
    cellFailed = false;
    cellTable.Release();
    for (int i = 0; i < 16; ++i) {
        leanPrograms[i].Release();
        leanFailed[i] = false;
    }
    debrisSystem.Clean();

    ReleaseFieldSet();
    stabBuffer.Release();
    revealBuffer.Release();
    gl::ReleaseSharedTarget(scaledTarget);

    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    stabActive = revealActive = historyFailed = blitFailed = false;
    diagnostics::PerfReleaseQueries(perf);
    // Also reached when the main shader failed to compile and Init never attached this instance.
    diagnostics::PassTimesDetach(this);
}

bool FXBase::AllocateFieldSet(int w, int h) {
    // The motion buffer counts only with motion enabled; otherwise an effect without it would
    // rebuild the set every frame.
    const bool complete = fieldA.Exists() && fieldB.Exists() && quietAlongX.Exists() && quietMap.Exists() &&
                          flowTerms.Exists() && fieldHistory.Exists() && physBuffer.Exists() &&
                          signalBuffer.Exists() && (!motionEnabled || motionBuffer.Exists());
    if (complete && w == fieldWidth && h == fieldHeight) return true;

    // A field no texture can hold (an extreme announced aspect) is refused
    // before any size is worked out from it; the flow terms are 6 texels larger.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // With a limit of 16384 the longest side allowed is 16378; if the query leaves largest at 0,
    // every size is refused.
    if (w > largest - 6 || h > largest - 6) return false;

    // Any failure leaves the set incomplete, so the next frame rebuilds it.
    fieldA.Release();
    fieldB.Release();
    quietAlongX.Release();
    quietMap.Release();
    flowTerms.Release();
    // The shaders look up a field texel at half its index, so a side of 480 reads map texels 0 to
    // 239.
    const int qw = glsl::QuietMapSide(w), qh = glsl::QuietMapSide(h);
    if (!fieldA.Create(w, h, GL_RGBA16F) || !fieldB.Create(w, h, GL_RGBA16F) ||
        !quietAlongX.Create(qw, qh, GL_RGBA8) || !quietMap.Create(qw, qh, GL_RGBA8) ||
        !flowTerms.Create(glsl::FlowTermsSide(w), glsl::FlowTermsSide(h), GL_RGBA32F) ||
        !fieldHistory.Create(w, h, GL_RGBA16F))
        return false;
    fieldWidth = w;
    fieldHeight = h;

    // The motion and velocity histories start from zero rather than from
    // whatever the new textures hold.
    if (motionEnabled) {
        if (!motionBuffer.Create(w, h, GL_RGBA16F)) return false;
        motionBuffer.ClearToZero();
    }
    if (!physBuffer.Create(w, h, GL_RGBA16F) || !signalBuffer.Create(w, h, GL_RGBA16F)) return false;
    physBuffer.ClearToZero();
    signalBuffer.ClearToZero();
    // The next FrameStep call gets this instead of the time of a frame that used the old fields.
    lastPhysTime = -1.0;
    return true;
}

// The analysis passes on the 480-wide field: mask field, motion field and
// body velocity. Each writes the other entry of its ping-pong pair and flips.
#include "framework/FXBase.h"
#include "framework/FrameContext.h"
#include "framework/FrameMath.h"
#include "gl/PassDraw.h"
#include "framework/glsl/PassShaders.h"

#include <algorithm>

namespace {

// The passes' `warm` uniform: 1 once the history can be used.
float WarmFlag(const gl::PingPong& pair) { return pair.HistoryReady() ? 1.0f : 0.0f; }

}  // namespace

void FXBase::RunMaskField(const FrameContext& f) {
    const float texelX = f.fieldTexelX;
    const float texelY = f.fieldTexelY;
    framework::DrawPass(maskProgram, fieldA, {{glsl::kMaskInput, f.frameInput}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("maxUV", f.maxU, f.maxV);
        p.Set("fieldTexel", texelX, texelY);
        p.Set("maskMode", f.maskMode);
        p.Set("lumaKey", f.lumaKey);
    });
    framework::DrawPass(blurProgram, fieldB, {{glsl::kBlurSrc, fieldA.GetTextureID()}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("dir", texelX, 0.0f);
        p.Set("passIndex", 0.0f);
    });
    framework::DrawPass(blurProgram, fieldA, {{glsl::kBlurSrc, fieldB.GetTextureID()}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("dir", 0.0f, texelY);
        p.Set("passIndex", 1.0f);
    });
    const float amin = f.edgeSmooth > 0.001f ? f.edgeFactor : 1.0f;
    framework::DrawPass(temporalProgram, fieldHistory.Other(),
                        {{glsl::kTemporalCur, fieldA.GetTextureID()},
                         {glsl::kTemporalPrev, fieldHistory.Current().GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("amin", amin);
                            p.Set("warm", WarmFlag(fieldHistory));
                        });
    fieldHistory.Flip();
}

void FXBase::RunMotionPass(const FrameContext& f) {
    const float decay = framework::DecayFactor(params.motionDecay.Value(), frameDt);
    const float sens = params.motionSens.Value();
    framework::DrawPass(motionProgram, motionBuffer.Other(),
                        {{glsl::kMotionInput, f.frameInput}, {glsl::kMotionPrev, motionBuffer.Current().GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("maxUV", f.maxU, f.maxV);
                            p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                            p.Set("sens", sens);
                            p.Set("decay", decay);
                            p.Set("warm", WarmFlag(motionBuffer));
                        });
    motionBuffer.Flip();
}

void FXBase::RunPhysics(const FrameContext& f) {
    // This frame's signal, kept for the next temporal derivative; its r says
    // where either frame holds any signal.
    framework::DrawPass(signalProgram, signalBuffer.Other(),
                        {{glsl::kSignalField, MaskFieldTexture()},
                         {glsl::kSignalPrev, signalBuffer.Current().GetTextureID()}},
                        quad, [](ffglex::FFGLShader&) {});
    // Spread over the flow window's reach per 2x2 block, along x then y: 1
    // where a block's windows are quiet.
    framework::DrawPass(quietAlongXProgram, quietAlongX, {{glsl::kQuietSrc, signalBuffer.Other().GetTextureID()}},
                        quad, [](ffglex::FFGLShader&) {});
    framework::DrawPass(quietAlongYProgram, quietMap, {{glsl::kQuietSrc, quietAlongX.GetTextureID()}}, quad,
                        [](ffglex::FFGLShader&) {});
    // The flow terms and the velocity read the same previous state as the signal draw.
    framework::DrawPass(flowTermsProgram, flowTerms,
                        {{glsl::kFlowTermsField, MaskFieldTexture()},
                         {glsl::kFlowTermsSignal, signalBuffer.Current().GetTextureID()},
                         {glsl::kFlowTermsQuiet, quietMap.GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                            p.Set("dt", frameDt);
                        });
    // The mask field's scratch target is free again: it takes the velocity's source.
    framework::DrawPass(velocitySourceProgram, fieldB,
                        {{glsl::kVelocitySourceField, MaskFieldTexture()},
                         {glsl::kVelocitySourcePrev, physBuffer.Current().GetTextureID()}},
                        quad, [](ffglex::FFGLShader&) {});
    framework::DrawPass(physicsProgram, physBuffer.Other(),
                        {{glsl::kPhysicsSource, fieldB.GetTextureID()},
                         {glsl::kPhysicsTerms, flowTerms.GetTextureID()},
                         {glsl::kPhysicsQuiet, quietMap.GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                            p.Set("dt", frameDt);
                            p.Set("warm", WarmFlag(physBuffer));
                        });
    physBuffer.Flip();
    signalBuffer.Flip();
}

void FXBase::RunStabSection(FrameContext& f) {
    if (!stabActive) {
        stabBuffer.StartWarmUp();
        revealBuffer.StartWarmUp();
    }
    stabActive = true;
    if (f.revealWanted && !revealActive) revealBuffer.StartWarmUp();
    revealActive = f.revealWanted;

    if (!EnsureStabTargets(f)) return;
    const bool reveal = f.revealWanted && EnsureRevealResources();

    const bool whole = stabWidth == f.textureWidth && stabHeight == f.textureHeight;
    framework::DrawPass(whole ? stabWholeProgram : stabProgram, stabBuffer.Other(),
                        {{glsl::kStabInput, f.inputTexture}, {glsl::kStabPrev, stabBuffer.Current().GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("amin", f.edgeFactor);
                            p.Set("warm", WarmFlag(stabBuffer));
                        });
    stabBuffer.Flip();
    f.frameInput = stabBuffer.Current().GetTextureID();
    lastFrame.stabPass = true;

    if (reveal) {
        const float decay = framework::DecayFactor(params.motionDecay.Value(), frameDt);
        const float thr = 0.14f - 0.11f * params.motionSens.Value();
        const float warm = (revealBuffer.HistoryReady() && stabBuffer.HistoryReady()) ? 1.0f : 0.0f;
        framework::DrawPass(revealProgram, revealBuffer.Other(),
                            {{glsl::kHistoryCur, stabBuffer.Current().GetTextureID()},
                             {glsl::kHistoryPrev, stabBuffer.Other().GetTextureID()},
                             {glsl::kHistoryTrail, revealBuffer.Current().GetTextureID()}},
                            quad, [&](ffglex::FFGLShader& p) {
                                p.Set("texel", 1.0f / static_cast<float>(stabWidth),
                                      1.0f / static_cast<float>(stabHeight));
                                p.Set("thr", thr);
                                p.Set("decay", decay);
                                p.Set("warm", warm);
                            });
        revealBuffer.Flip();
        lastFrame.revealPass = true;
    }
    glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

bool FXBase::EnsureStabTargets(const FrameContext& f) {
    int sw = std::max(1, f.textureWidth);
    int sh = std::max(1, f.textureHeight);
    if (f.renderScale < 0.999f) {
        sw = std::min(sw, f.renderWidth);
        sh = std::min(sh, f.renderHeight);
    }
    if (sw == stabWidth && sh == stabHeight && stabBuffer.Exists()) return true;

    revealBuffer.Release();
    revealBuffer.StartWarmUp();
    stabWidth = sw;
    stabHeight = sh;
    if (stabBuffer.Create(sw, sh, GL_RGBA8)) return true;
    // Retried next frame: a size that can never match forces the rebuild.
    stabWidth = stabHeight = 0;
    return false;
}

bool FXBase::EnsureRevealResources() {
    if (!revealProgram.IsReady() && !historyFailed)
        historyFailed = !revealProgram.Compile(glsl::kQuadVS, glsl::kHistoryFS,
                                               {glsl::kHistoryCur, glsl::kHistoryPrev, glsl::kHistoryTrail});
    if (historyFailed) return false;
    return revealBuffer.Exists() || revealBuffer.Create(stabWidth, stabHeight, GL_RGBA8);
}

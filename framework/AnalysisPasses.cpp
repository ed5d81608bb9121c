// The analysis passes on the 480-wide field: mask field, motion field and
// body velocity. Each writes the other entry of its ping-pong pair and flips.
#include "framework/FXBase.h"
#include "framework/FrameContext.h"
#include "framework/FrameMath.h"
#include "framework/PassDraw.h"
#include "framework/glsl/PassShaders.h"

#include <algorithm>

namespace {

void CoolDown(int& warm) {
    if (warm > 0) --warm;
}

float WarmFlag(int warm) { return warm < 1 ? 1.0f : 0.0f; }

}  // namespace

void FXBase::RunMaskField(const FrameContext& f) {
    const float texelX = f.fieldTexelX;
    const float texelY = f.fieldTexelY;
    framework::DrawPass(maskProgram, fieldA, {{0, f.frameInput}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("inputTexture", 0);
        p.Set("maxUV", f.maxU, f.maxV);
        p.Set("fieldTexel", texelX, texelY);
        p.Set("maskMode", f.maskMode);
        p.Set("lumaKey", f.lumaKey);
    });
    framework::DrawPass(blurProgram, fieldB, {{0, fieldA.GetTextureID()}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("src", 0);
        p.Set("dir", texelX, 0.0f);
        p.Set("passIndex", 0.0f);
    });
    framework::DrawPass(blurProgram, fieldA, {{0, fieldB.GetTextureID()}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("src", 0);
        p.Set("dir", 0.0f, texelY);
        p.Set("passIndex", 1.0f);
    });
    const float amin = f.edgeSmooth > 0.001f ? f.edgeFactor : 1.0f;
    framework::DrawPass(temporalProgram, fieldHistory[1 - fieldIdx],
                        {{0, fieldA.GetTextureID()}, {1, fieldHistory[fieldIdx].GetTextureID()}}, quad,
                        [&](ffglex::FFGLShader& p) {
                            p.Set("curTex", 0);
                            p.Set("prevTex", 1);
                            p.Set("amin", amin);
                            p.Set("warm", WarmFlag(fieldWarm));
                        });
    fieldIdx = 1 - fieldIdx;
    CoolDown(fieldWarm);
}

void FXBase::RunMotionPass(const FrameContext& f) {
    const float decay = framework::DecayFactor(GetParamValue("Motion_Decay", 0.92f), frameDt);
    const float sens = GetParamValue("Motion_Sens", 0.6f);
    framework::DrawPass(motionProgram, motionBuffer[1 - motionIdx],
                        {{0, f.frameInput}, {1, motionBuffer[motionIdx].GetTextureID()}}, quad,
                        [&](ffglex::FFGLShader& p) {
                            p.Set("inputTexture", 0);
                            p.Set("prevTex", 1);
                            p.Set("maxUV", f.maxU, f.maxV);
                            p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                            p.Set("sens", sens);
                            p.Set("decay", decay);
                            p.Set("warm", WarmFlag(motionWarm));
                        });
    motionIdx = 1 - motionIdx;
    CoolDown(motionWarm);
}

void FXBase::RunPhysics(const FrameContext& f) {
    // This frame's signal, kept for the next temporal derivative; its r says
    // where either frame holds any signal.
    framework::DrawPass(signalProgram, signalBuffer[1 - physIdx],
                        {{0, MaskFieldTexture()}, {2, signalBuffer[physIdx].GetTextureID()}}, quad,
                        [&](ffglex::FFGLShader& p) {
                            p.Set("fieldTex", 0);
                            p.Set("physVTex", 2);
                        });
    // Spread over the flow window's reach, along x then y, in the mask
    // field's scratch targets, which are free again: 1 where a window is quiet.
    struct Spread {
        const ffglex::FFGLFBO* from;
        const ffglex::FFGLFBO* to;
        float dirX, dirY, quiet;
    };
    const Spread spreads[2] = {{&signalBuffer[1 - physIdx], &fieldB, f.fieldTexelX, 0.0f, 0.0f},
                               {&fieldB, &fieldA, 0.0f, f.fieldTexelY, 1.0f}};
    for (const Spread& s : spreads) {
        framework::DrawPass(spreadProgram, *s.to, {{0, s.from->GetTextureID()}}, quad, [&](ffglex::FFGLShader& p) {
            p.Set("src", 0);
            p.Set("dir", s.dirX, s.dirY);
            p.Set("quiet", s.quiet);
        });
    }
    // The velocity reads the same previous state as the signal draw.
    framework::DrawPass(physicsProgram, physBuffer[1 - physIdx],
                        {{0, MaskFieldTexture()},
                         {1, physBuffer[physIdx].GetTextureID()},
                         {2, signalBuffer[physIdx].GetTextureID()},
                         {3, fieldA.GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("fieldTex", 0);
                            p.Set("physTex", 1);
                            p.Set("physVTex", 2);
                            p.Set("quietTex", 3);
                            p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                            p.Set("dt", frameDt);
                            p.Set("warm", WarmFlag(physWarm));
                        });
    physIdx = 1 - physIdx;
    CoolDown(physWarm);
}

void FXBase::RunStabSection(FrameContext& f) {
    if (!stabActive) stabWarm = revealWarm = 2;
    stabActive = true;
    if (f.revealWanted && !revealActive) revealWarm = 2;
    revealActive = f.revealWanted;

    if (!EnsureStabTargets(f)) return;
    const bool reveal = f.revealWanted && EnsureRevealResources();

    framework::DrawPass(stabProgram, stabBuffer[1 - stabIdx],
                        {{0, f.inputTexture}, {1, stabBuffer[stabIdx].GetTextureID()}}, quad,
                        [&](ffglex::FFGLShader& p) {
                            p.Set("inputTexture", 0);
                            p.Set("prevTex", 1);
                            p.Set("amin", f.edgeFactor);
                            p.Set("warm", WarmFlag(stabWarm));
                        });
    stabIdx = 1 - stabIdx;
    CoolDown(stabWarm);
    f.frameInput = stabBuffer[stabIdx].GetTextureID();
    lastFrame.stabPass = true;

    if (reveal) {
        const float decay = framework::DecayFactor(GetParamValue("Motion_Decay", 0.92f), frameDt);
        const float thr = 0.14f - 0.11f * GetParamValue("Motion_Sens", 0.6f);
        const float warm = (revealWarm < 1 && stabWarm < 1) ? 1.0f : 0.0f;
        framework::DrawPass(revealProgram, revealBuffer[1 - revealIdx],
                            {{0, stabBuffer[stabIdx].GetTextureID()},
                             {1, stabBuffer[1 - stabIdx].GetTextureID()},
                             {2, revealBuffer[revealIdx].GetTextureID()}},
                            quad, [&](ffglex::FFGLShader& p) {
                                p.Set("curTex", 0);
                                p.Set("prevTex", 1);
                                p.Set("histTex", 2);
                                p.Set("texel", 1.0f / static_cast<float>(stabWidth),
                                      1.0f / static_cast<float>(stabHeight));
                                p.Set("thr", thr);
                                p.Set("decay", decay);
                                p.Set("warm", warm);
                            });
        revealIdx = 1 - revealIdx;
        CoolDown(revealWarm);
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
    if (sw == stabWidth && sh == stabHeight && stabBuffer[0].Exists() && stabBuffer[1].Exists()) return true;

    for (int i = 0; i < 2; ++i) {
        stabBuffer[i].Release();
        revealBuffer[i].Release();
    }
    stabWidth = sw;
    stabHeight = sh;
    stabWarm = revealWarm = 2;
    if (stabBuffer[0].Create(sw, sh, GL_RGBA8) && stabBuffer[1].Create(sw, sh, GL_RGBA8)) return true;
    // Retried next frame: a size that can never match forces the rebuild.
    stabBuffer[0].Release();
    stabBuffer[1].Release();
    stabWidth = stabHeight = 0;
    return false;
}

bool FXBase::EnsureRevealResources() {
    if (!revealProgram.IsReady() && !historyFailed)
        historyFailed = !revealProgram.Compile(glsl::kQuadVS, glsl::kHistoryFS);
    if (historyFailed) return false;
    if (revealBuffer[0].Exists() && revealBuffer[1].Exists()) return true;
    revealBuffer[0].Release();
    revealBuffer[1].Release();
    if (revealBuffer[0].Create(stabWidth, stabHeight, GL_RGBA8) && revealBuffer[1].Create(stabWidth, stabHeight, GL_RGBA8)) {
        revealWarm = 2;
        return true;
    }
    revealBuffer[0].Release();
    revealBuffer[1].Release();
    return false;
}

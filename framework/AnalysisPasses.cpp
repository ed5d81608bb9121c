// Each field pass writes the other entry of its ping-pong pair and flips.
#include "framework/AnalysisPasses.h"

#include "framework/FrameMath.h"

namespace framework {

FieldSet::State FieldSet::Ensure(int w, int h, bool motionToo) {
    bool complete = true;
    for (const Target& t : Targets())
        if (!t.motionOnly || motionToo) complete = complete && (t.single ? t.single->Exists() : t.pair->Exists());
    if (complete && w == width && h == height && motionToo == withMotion) return State::Kept;

    // A field no texture can hold (an extreme announced aspect) is refused
    // before any size is worked out from it; the flow terms are 6 texels larger.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (w > largest - 6 || h > largest - 6) return State::Failed;

    // Any failure leaves nothing, so the next frame makes the whole set again.
    Release();
    for (const Target& t : Targets()) {
        if (t.motionOnly && !motionToo) continue;
        const int tw = t.size == Size::Field ? w : t.size == Size::QuietMap ? QuietMapSide(w) : FlowTermsSide(w);
        const int th = t.size == Size::Field ? h : t.size == Size::QuietMap ? QuietMapSide(h) : FlowTermsSide(h);
        if (!(t.single ? t.single->Create(tw, th, t.format) : t.pair->Create(tw, th, t.format))) {
            Release();
            return State::Failed;
        }
        if (t.fromZero) t.pair->ClearToZero();
    }
    width = w;
    height = h;
    withMotion = motionToo;
    return State::Made;
}

void FieldSet::Release() {
    for (const Target& t : Targets()) t.single ? t.single->Release() : t.pair->Release();
    width = height = 0;
}

bool AnalysisPasses::Link(bool withMotion) {
    if (withMotion) return passes.Link();
    return passes.Link({&motion});
}

void AnalysisPasses::Release() {
    passes.Release();
    fields.Release();
}

namespace {

// The passes' `warm` uniform: 1 once the history can be used.
float WarmFlag(const gl::PingPong& pair) { return pair.HistoryReady() ? 1.0f : 0.0f; }

}  // namespace

void AnalysisPasses::RunMaskField(const FrameContext& f, const gl::FFGLScreenQuad& quad) {
    FieldSet& s = fields;
    mask.Draw(s.fieldA, {{kMaskInput, f.frameInput}}, quad, [&](gl::FFGLShader& p) {
        p.Set("maxUV", f.maxU, f.maxV);
        p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
        p.Set("maskMode", f.maskMode);
        p.Set("lumaKey", f.lumaKey);
    });
    blur.Draw(s.fieldB, {{kBlurSrc, s.fieldA.GetTextureID()}}, quad, [&](gl::FFGLShader& p) {
        p.Set("dir", f.fieldTexelX, 0.0f);
        p.Set("passIndex", 0.0f);
    });
    blur.Draw(s.fieldA, {{kBlurSrc, s.fieldB.GetTextureID()}}, quad, [&](gl::FFGLShader& p) {
        p.Set("dir", 0.0f, f.fieldTexelY);
        p.Set("passIndex", 1.0f);
    });
    const float amin = f.edgeSmooth > 0.001f ? f.edgeFactor : 1.0f;
    temporal.Draw(s.history.Other(),
                  {{kTemporalCur, s.fieldA.GetTextureID()}, {kTemporalPrev, s.history.Current().GetTextureID()}},
                  quad, [&](gl::FFGLShader& p) {
                      p.Set("amin", amin);
                      p.Set("warm", WarmFlag(s.history));
                  });
    s.history.Flip();
}

void AnalysisPasses::RunMotion(const FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad) {
    FieldSet& s = fields;
    const float decay = DecayFactor(f.motionDecay, frameDt);
    motion.Draw(s.motion.Other(), {{kMotionInput, f.frameInput}, {kMotionPrev, s.motion.Current().GetTextureID()}},
                quad, [&](gl::FFGLShader& p) {
                    p.Set("maxUV", f.maxU, f.maxV);
                    p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                    p.Set("sens", f.motionSens);
                    p.Set("decay", decay);
                    p.Set("warm", WarmFlag(s.motion));
                });
    s.motion.Flip();
}

void AnalysisPasses::RunVelocity(const FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad) {
    FieldSet& s = fields;
    auto noUniforms = [](gl::FFGLShader&) {};
    // This frame's signal, kept for the next temporal derivative; its r says
    // where either frame holds any signal.
    signal.Draw(s.signal.Other(), {{kSignalField, s.MaskField()}, {kSignalPrev, s.signal.Current().GetTextureID()}},
                quad, noUniforms);
    // Spread over the flow window's reach per 2x2 block, along x then y: 1
    // where a block's windows are quiet.
    quietAlongX.Draw(s.quietAlongX, {{kQuietSrc, s.signal.Other().GetTextureID()}}, quad, noUniforms);
    quietAlongY.Draw(s.quietMap, {{kQuietSrc, s.quietAlongX.GetTextureID()}}, quad, noUniforms);
    // The flow terms and the velocity read the same previous state as the signal draw.
    flowTerms.Draw(s.flowTerms,
                   {{kFlowTermsField, s.MaskField()},
                    {kFlowTermsSignal, s.signal.Current().GetTextureID()},
                    {kFlowTermsQuiet, s.quietMap.GetTextureID()}},
                   quad, [&](gl::FFGLShader& p) {
                       p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                       p.Set("dt", frameDt);
                   });
    // The mask field's scratch target is free again: it takes the velocity's source.
    velocitySource.Draw(s.fieldB,
                        {{kVelocitySourceField, s.MaskField()}, {kVelocitySourcePrev, s.PhysField()}}, quad,
                        noUniforms);
    physics.Draw(s.phys.Other(),
                 {{kPhysicsSource, s.fieldB.GetTextureID()},
                  {kPhysicsTerms, s.flowTerms.GetTextureID()},
                  {kPhysicsQuiet, s.quietMap.GetTextureID()}},
                 quad, [&](gl::FFGLShader& p) {
                     p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
                     p.Set("dt", frameDt);
                     p.Set("warm", WarmFlag(s.phys));
                 });
    s.phys.Flip();
    s.signal.Flip();
}

}  // namespace framework

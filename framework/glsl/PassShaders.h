// The framework's own GPU passes as GLSL 4.10 texts, linked with the quad
// vertex stage: the blit, the mask field (mask, blur, temporal), the input
// stabilisation, the motion reveal trail, the motion field and the body
// velocity field (the tracked signal, the flow-window test, the flow terms, the
// velocity's source and the flow itself).
// Every fragment text declares `in vec2 uv; out vec4 fragColor;` and is linked
// with kQuadVS. They are not sanitised: each guards its own divisions.
#pragma once

#include "gl/QuadVertex.h"
#include "gl/Sampler.h"

namespace glsl {

// fragColor = texture(src, uv).
extern const char* const kCopyFS;
constexpr gl::Sampler kCopySrc{"src", 0};

// Subject mask (r) and luma x alpha (a) from a 2x2 supersample of the input.
// Uniforms: inputTexture, maxUV, fieldTexel, maskMode, lumaKey.
extern const char* const kMaskFS;
constexpr gl::Sampler kMaskInput{"inputTexture", 0};

// One separable pass of the small (g) and large (b) Gaussian blurs.
// Uniforms: src, dir, passIndex (0 horizontal: blurs r; 1 vertical: blurs g and b).
extern const char* const kBlurFS;
constexpr gl::Sampler kBlurSrc{"src", 0};

// Steadies the mask field over time. Uniforms: curTex, prevTex, amin, warm.
extern const char* const kTemporalFS;
constexpr gl::Sampler kTemporalCur{"curTex", 0};
constexpr gl::Sampler kTemporalPrev{"prevTex", 1};

// Steadies the input's alpha, premultiplied in and out; the previous frame
// has the target's size. kStabFS samples the input filtered (a target smaller
// than the input), kStabWholeFS reads it texel for texel (a target of its size).
// Uniforms: inputTexture, prevTex, amin, warm.
extern const char* const kStabFS;
extern const char* const kStabWholeFS;
constexpr gl::Sampler kStabInput{"inputTexture", 0};
constexpr gl::Sampler kStabPrev{"prevTex", 1};

// Motion reveal: r = fading trail, g = raw motion of the frame.
// Uniforms: curTex, prevTex, histTex, texel, thr, decay, warm.
extern const char* const kHistoryFS;
constexpr gl::Sampler kHistoryCur{"curTex", 0};
constexpr gl::Sampler kHistoryPrev{"prevTex", 1};
constexpr gl::Sampler kHistoryTrail{"histTex", 2};

// Motion field: r = history, g = raw motion, b = luma of this frame.
// Uniforms: inputTexture, prevTex, maxUV, fieldTexel, sens, decay, warm.
extern const char* const kMotionFS;
constexpr gl::Sampler kMotionInput{"inputTexture", 0};
constexpr gl::Sampler kMotionPrev{"prevTex", 1};

// The tracked signal of this frame (mask g, a) in b, a; in r the magnitude of
// the signal the texel holds in this frame and the last. Uniforms: fieldTex, physVTex.
extern const char* const kSignalFS;
constexpr gl::Sampler kSignalField{"fieldTex", 0};
constexpr gl::Sampler kSignalPrev{"physVTex", 2};

// The flow-window test per 2x2 block of texels, a map of half the field's
// size (rounded up) in two draws: along x from the signal's r (1 where a
// block's two rows hold signal within reach), then along y (1 where the block
// is quiet). Uniforms: src.
extern const char* const kQuietAlongXFS;
extern const char* const kQuietAlongYFS;
constexpr gl::Sampler kQuietSrc{"src", 0};
constexpr int QuietMapSide(int n) { return (n + 1) / 2; }

// The flow window's terms (signal gradient in r, g; temporal derivative in b)
// at the field's texel centres, 3 texels past each edge (the clamped field
// there); zero beside quiet blocks. Uniforms: fieldTex, physVTex, quietTex,
// fieldTexel, dt.
extern const char* const kFlowTermsFS;
constexpr gl::Sampler kFlowTermsField{"fieldTex", 0};
constexpr gl::Sampler kFlowTermsSignal{"physVTex", 2};
constexpr gl::Sampler kFlowTermsQuiet{"quietTex", 3};
// The terms' side for a field side of n texels.
constexpr int FlowTermsSide(int n) { return n + 6; }

// The velocity pass's source: previous velocity (physTex r, g) in r, g and
// this frame's soft mask (fieldTex g) in b, texel for texel.
extern const char* const kVelocitySourceFS;
constexpr gl::Sampler kVelocitySourceField{"fieldTex", 0};
constexpr gl::Sampler kVelocitySourcePrev{"physTex", 1};

// Body velocity in r, g by Lucas-Kanade flow on the mask field, summing the
// flow terms read filtered at each window's points; windows in a block whose
// quietTex r is 1 skip the sums, which they would leave at zero. The previous velocity
// and the mask come from the source above.
// Uniforms: sourceTex, termsTex, quietTex, fieldTexel, dt, warm.
extern const char* const kPhysicsFS;
constexpr gl::Sampler kPhysicsSource{"sourceTex", 1};
constexpr gl::Sampler kPhysicsTerms{"termsTex", 2};
constexpr gl::Sampler kPhysicsQuiet{"quietTex", 3};

}  // namespace glsl

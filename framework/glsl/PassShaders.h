// The framework's own GPU passes as GLSL 4.10 texts: the quad vertex stage,
// the blit, the mask field (mask, blur, temporal), the input stabilisation,
// the motion reveal trail, the motion field and the body velocity field (the
// tracked signal, the flow-window test and the flow itself).
// Every fragment text declares `in vec2 uv; out vec4 fragColor;` and is linked
// with kQuadVS. They are not sanitised: each guards its own divisions.
#pragma once

namespace glsl {

// Position at attribute 0, texture coordinate at attribute 1, handed on as uv.
extern const char* const kQuadVS;

// fragColor = texture(src, uv).
extern const char* const kCopyFS;

// Subject mask (r) and luma x alpha (a) from a 2x2 supersample of the input.
// Uniforms: inputTexture, maxUV, fieldTexel, maskMode, lumaKey.
extern const char* const kMaskFS;

// One separable pass of the small (g) and large (b) Gaussian blurs.
// Uniforms: src, dir, passIndex (0 horizontal: blurs r; 1 vertical: blurs g and b).
extern const char* const kBlurFS;

// Steadies the mask field over time. Uniforms: curTex, prevTex, amin, warm.
extern const char* const kTemporalFS;

// Steadies the input's alpha, premultiplied in and out.
// Uniforms: inputTexture, prevTex, amin, warm.
extern const char* const kStabFS;

// Motion reveal: r = fading trail, g = raw motion of the frame.
// Uniforms: curTex, prevTex, histTex, texel, thr, decay, warm.
extern const char* const kHistoryFS;

// Motion field: r = history, g = raw motion, b = luma of this frame.
// Uniforms: inputTexture, prevTex, maxUV, fieldTexel, sens, decay, warm.
extern const char* const kMotionFS;

// The tracked signal of this frame (mask g, a) in b, a; in r the magnitude of
// the signal the texel holds in this frame and the last. Uniforms: fieldTex, physVTex.
extern const char* const kSignalFS;

// r spread over the flow window's reach along one axis, as a 0/1 flag.
// Uniforms: src, dir, quiet (1: flag where all is zero; 0: where anything is not).
extern const char* const kSpreadFS;

// Body velocity in r, g by Lucas-Kanade flow on the mask field; windows whose
// quietTex r is 1 skip the flow sums, which they would leave at zero.
// Uniforms: fieldTex, physTex, physVTex, quietTex, fieldTexel, dt, warm.
extern const char* const kPhysicsFS;

}  // namespace glsl

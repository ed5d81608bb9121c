// The analysis passes on the 480-wide field (mask field, motion field, body
// velocity) and the field set they draw into. A pass is its GLSL file in
// framework/glsl/, declared here with its samplers and drawn in
// AnalysisPasses.cpp in its place in the frame; a target it needs is a member
// of the field set and a line of its table.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "framework/FrameContext.h"
#include "framework/glsl/Blur.glsl.h"
#include "framework/glsl/FlowTerms.glsl.h"
#include "framework/glsl/Mask.glsl.h"
#include "framework/glsl/Motion.glsl.h"
#include "framework/glsl/Physics.glsl.h"
#include "framework/glsl/QuietAlongX.glsl.h"
#include "framework/glsl/QuietAlongY.glsl.h"
#include "framework/glsl/Signal.glsl.h"
#include "framework/glsl/Temporal.glsl.h"
#include "framework/glsl/VelocitySource.glsl.h"
#include "gl/Framebuffer.h"
#include "gl/Pass.h"
#include "gl/PingPong.h"
#include "gl/Sampler.h"
#include "gl/ScreenQuad.h"

namespace framework {

// The flow-window test's map holds a flag per 2x2 block of field texels.
constexpr int QuietMapSide(int n) { return (n + 1) / 2; }
// The flow terms run 3 texels past each edge of the field.
constexpr int FlowTermsSide(int n) { return n + 6; }

// Every target the analysis passes draw into: made at one field size,
// released together.
class FieldSet {
public:
    // Made: every target is new (the histories start from zero) and the
    // field's size is width x height; Kept: nothing needed doing.
    enum class State { Kept, Made, Failed };
    State Ensure(int width, int height, bool motion);
    void Release();

    int Width() const { return width; }
    int Height() const { return height; }
    GLuint MaskField() const { return history.Current().GetTextureID(); }
    GLuint MotionField() const { return motion.Current().GetTextureID(); }
    GLuint PhysField() const { return phys.Current().GetTextureID(); }

    gl::FFGLFBO fieldA;  // the mask field's scratch pair; fieldB later holds the velocity's source
    gl::FFGLFBO fieldB;
    gl::FFGLFBO quietAlongX;  // the flow-window test per 2x2 block: along x, then the map
    gl::FFGLFBO quietMap;
    gl::FFGLFBO flowTerms;  // the flow window's terms, 3 texels past each edge
    gl::PingPong history;       // the mask field
    gl::PingPong motion;        // only while the framework runs motion
    gl::PingPong phys;          // body velocity
    gl::PingPong signal;        // flips with phys: the flow reads the signal of the same frame

private:
    enum class Size { Field, QuietMap, FlowTerms };
    struct Target {
        gl::FFGLFBO* single;
        gl::PingPong* pair;
        Size size;
        GLenum format;
        bool motionOnly;  // made only while the framework runs motion
        bool fromZero;    // a history read before its first write
    };
    // The one list Ensure and Release go through, in the order they are made.
    std::vector<Target> Targets() {
        return {{&fieldA, nullptr, Size::Field, GL_RGBA16F, false, false},
                {&fieldB, nullptr, Size::Field, GL_RGBA16F, false, false},
                {&quietAlongX, nullptr, Size::QuietMap, GL_RGBA8, false, false},
                {&quietMap, nullptr, Size::QuietMap, GL_RGBA8, false, false},
                {&flowTerms, nullptr, Size::FlowTerms, GL_RGBA32F, false, false},
                {nullptr, &history, Size::Field, GL_RGBA16F, false, false},
                {nullptr, &motion, Size::Field, GL_RGBA16F, true, true},
                {nullptr, &phys, Size::Field, GL_RGBA16F, false, true},
                {nullptr, &signal, Size::Field, GL_RGBA16F, false, true}};
    }

    int width = 0;
    int height = 0;
    bool withMotion = false;
};

// The passes' samplers: each name and unit stated once, here.
constexpr gl::Sampler kMaskInput{"inputTexture", 0};
constexpr gl::Sampler kBlurSrc{"src", 0};
constexpr gl::Sampler kTemporalCur{"curTex", 0};
constexpr gl::Sampler kTemporalPrev{"prevTex", 1};
constexpr gl::Sampler kMotionInput{"inputTexture", 0};
constexpr gl::Sampler kMotionPrev{"prevTex", 1};
constexpr gl::Sampler kSignalField{"fieldTex", 0};
constexpr gl::Sampler kSignalPrev{"physVTex", 2};
constexpr gl::Sampler kQuietSrc{"src", 0};
constexpr gl::Sampler kFlowTermsField{"fieldTex", 0};
constexpr gl::Sampler kFlowTermsSignal{"physVTex", 2};
constexpr gl::Sampler kFlowTermsQuiet{"quietTex", 3};
constexpr gl::Sampler kVelocitySourceField{"fieldTex", 0};
constexpr gl::Sampler kVelocitySourcePrev{"physTex", 1};
constexpr gl::Sampler kPhysicsSource{"sourceTex", 1};
constexpr gl::Sampler kPhysicsTerms{"termsTex", 2};
constexpr gl::Sampler kPhysicsQuiet{"quietTex", 3};

class AnalysisPasses {
public:
    // Links every pass the frame runs; false when one fails.
    bool Link(bool motion);
    // The passes and the field set.
    void Release();

    FieldSet::State EnsureFields(int width, int height, bool motion) { return fields.Ensure(width, height, motion); }
    const FieldSet& Fields() const { return fields; }

    // Mask, both blurs and the temporal steadying: the mask field.
    void RunMaskField(const FrameContext& f, const gl::FFGLScreenQuad& quad);
    // The motion field, with the previous frame's step.
    void RunMotion(const FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad);
    // Body velocity from this frame's mask field, with this frame's step.
    void RunVelocity(const FrameContext& f, float frameDt, const gl::FFGLScreenQuad& quad);

    // The passes, for tests that draw one of them alone.
    gl::PassGroup passes;
    gl::Pass mask{passes, glsl::kMask, {kMaskInput}};
    gl::Pass blur{passes, glsl::kBlur, {kBlurSrc}};
    gl::Pass temporal{passes, glsl::kTemporal, {kTemporalCur, kTemporalPrev}};
    gl::Pass motion{passes, glsl::kMotion, {kMotionInput, kMotionPrev}};
    gl::Pass signal{passes, glsl::kSignal, {kSignalField, kSignalPrev}};
    gl::Pass quietAlongX{passes, glsl::kQuietAlongX, {kQuietSrc}};
    gl::Pass quietAlongY{passes, glsl::kQuietAlongY, {kQuietSrc}};
    gl::Pass flowTerms{passes, glsl::kFlowTerms, {kFlowTermsField, kFlowTermsSignal, kFlowTermsQuiet}};
    gl::Pass velocitySource{passes, glsl::kVelocitySource, {kVelocitySourceField, kVelocitySourcePrev}};
    gl::Pass physics{passes, glsl::kPhysics, {kPhysicsSource, kPhysicsTerms, kPhysicsQuiet}};

private:
    FieldSet fields;
};

}  // namespace framework

// Every pass program links with the quad vertex stage and exposes exactly the
// uniforms the driver sets by name; a misspelt uniform would otherwise be set
// silently nowhere and read as 0.
#include <set>
#include <string>

#include "framework/glsl/Blur.glsl.h"
#include "framework/glsl/Copy.glsl.h"
#include "framework/glsl/FlowTerms.glsl.h"
#include "framework/glsl/Mask.glsl.h"
#include "framework/glsl/Motion.glsl.h"
#include "framework/glsl/Physics.glsl.h"
#include "framework/glsl/QuietAlongX.glsl.h"
#include "framework/glsl/QuietAlongY.glsl.h"
#include "framework/glsl/Reveal.glsl.h"
#include "framework/glsl/Signal.glsl.h"
#include "framework/glsl/Stab.glsl.h"
#include "framework/glsl/StabWhole.glsl.h"
#include "framework/glsl/Temporal.glsl.h"
#include "framework/glsl/VelocitySource.glsl.h"
#include "tests/gl/PassTestRig.h"

namespace {

using passtest::Image;
using passtest::PassTest;
using passtest::Vec4;

// Compiles pass fragment sources against the shared quad vertex stage and checks the linked
// programs through GL's own introspection. One test walks a table of programs and compares the
// uniform names GL reports with the expected set; another pins the two vertex attribute locations.
// The last draws the copy program once into a target of the source's size and compares the
// read-back with the quantised source. Context, quad and drawing come from the PassTest fixture,
// whose context is shared by the whole suite.
std::set<std::string> ActiveUniforms(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::set<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        // A name of 128 characters or more would be cut to 127 plus the terminator and then fail
        // the comparison.
        char name[128];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        names.insert(std::string(name, static_cast<size_t>(length)));
    }
    return names;
}

struct ProgramCase {
    const char* name;
    const char* fragment;
    // Holds only uniforms that stay active after linking: one that is declared but never used may
    // be dropped by the linker and would then count as missing.
    std::set<std::string> uniforms;
};

class PassPrograms : public PassTest {};

TEST_F(PassPrograms, LinkWithExactlyTheDriversUniforms) {
    const ProgramCase cases[] = {
        {"copy", framework::glsl::kCopy, {"src"}},
        {"mask", framework::glsl::kMask, {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}},
        {"blur", framework::glsl::kBlur, {"src", "dir", "passIndex"}},
        {"temporal", framework::glsl::kTemporal, {"curTex", "prevTex", "amin", "warm"}},
        {"stabilisation", framework::glsl::kStab, {"inputTexture", "prevTex", "amin", "warm"}},
        {"stabilisation, whole texels", framework::glsl::kStabWhole, {"inputTexture", "prevTex", "amin", "warm"}},
        {"reveal", framework::glsl::kReveal, {"curTex", "prevTex", "histTex", "texel", "thr", "decay", "warm"}},
        {"motion", framework::glsl::kMotion,
         {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}},
        {"signal", framework::glsl::kSignal, {"fieldTex", "physVTex"}},
        {"quiet along x", framework::glsl::kQuietAlongX, {"src"}},
        {"quiet along y", framework::glsl::kQuietAlongY, {"src"}},
        {"flow terms", framework::glsl::kFlowTerms, {"fieldTex", "physVTex", "quietTex", "fieldTexel", "dt"}},
        {"velocity source", framework::glsl::kVelocitySource, {"fieldTex", "physTex"}},
        {"physics", framework::glsl::kPhysics, {"sourceTex", "termsTex", "quietTex", "fieldTexel", "dt", "warm"}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        gl::FFGLShader shader;
        // A failed compile ends the whole test, leaving later cases unchecked, while a uniform
        // mismatch below lets the loop go on.
        ASSERT_TRUE(Compile(shader, c.fragment));
        EXPECT_EQ(ActiveUniforms(shader.GetGLID()), c.uniforms);
        shader.Release();
    }
}

TEST_F(PassPrograms, QuadStageTakesPositionAndUvFromFixedLocations) {
    gl::FFGLShader shader;
    ASSERT_TRUE(Compile(shader, framework::glsl::kCopy));
    // The query gives -1 for an attribute that is not active, so these checks also show that the
    // vertex stage uses both inputs.
    EXPECT_EQ(glGetAttribLocation(shader.GetGLID(), "vPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(shader.GetGLID(), "vUV"), 1);
}

// The blit: every texel of the source lands on the same texel of an equal-size target.
TEST_F(PassPrograms, CopyReproducesItsSource) {
    Image source(13, 7);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            source.at(x, y) = Vec4{x / 12.0, y / 6.0, (x * y % 5) / 4.0, ((x + y) % 3) / 2.0};
    // The reference must hold what an 8-bit texel can store: 1/12 becomes 21/255, and 0.5 becomes
    // 128/255 because halves round away from zero, as in the upload.
    source = passtest::Quantised(source, GL_RGBA8);

    gl::FFGLShader copy;
    ASSERT_TRUE(Compile(copy, framework::glsl::kCopy));
    auto input = MakeTexture(source, GL_RGBA8);
    auto target = MakeTarget(source.width, source.height, GL_RGBA8);
    Draw(copy, *target, {{0, input->GetTextureID()}}, [](gl::FFGLShader& s) { s.Set("src", 0); });
    // One 8-bit step is about 0.0039, so the tolerance absorbs float conversion but not a texel
    // that is off by one step.
    EXPECT_TRUE(passtest::ImagesNear(ReadBack(*target), source, 1e-6));
}

}  // namespace

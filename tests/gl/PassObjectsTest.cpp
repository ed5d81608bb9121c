// The pass object and the GLSL files: a pass links only with every sampler it
// reads in its table, draws into its target and hands the host's bindings and
// viewport back; a driver's message names the GLSL file and line.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/AnalysisPasses.h"
#include "framework/glsl/Luma.glsl.h"
#include "framework/glsl/Mask.glsl.h"
#include "gl/Pass.h"
#include "tests/gl/PassTestRig.h"

namespace {

using passtest::Image;
using passtest::PassTest;
using passtest::Vec4;

// Two samplers, both read.
const char* const kTwoInputs = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D first;
uniform sampler2D second;
void main() { fragColor = texture(first, uv) + texture(second, uv); }
)GLSL";

class PassObjects : public PassTest {};

TEST_F(PassObjects, LinksOnlyWhenEverySamplerReadHasAUnit) {
    gl::Pass complete{kTwoInputs, {{"first", 2}, {"second", 5}}};
    ASSERT_TRUE(complete.Link());
    for (const gl::Sampler& s : complete.Samplers()) {
        GLint unit = -1;
        glGetUniformiv(complete.Program().GetGLID(), complete.Program().FindUniform(s.name), &unit);
        EXPECT_EQ(unit, static_cast<GLint>(s.unit)) << s.name;
    }

    // Without "second" in its table the pass would read unit 0 unnoticed.
    gl::Pass missing{kTwoInputs, {{"first", 2}}};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.Link());
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("second"), std::string::npos) << report;
    EXPECT_FALSE(missing.IsReady());
    // The failure is kept: no second compile on the next frame.
    EXPECT_FALSE(missing.Link());
}

TEST_F(PassObjects, AGroupLinksAndReleasesEveryPassDeclaredWithIt) {
    gl::PassGroup group;
    gl::Pass eager{group, kTwoInputs, {{"first", 0}, {"second", 1}}};
    gl::Pass later{group, kTwoInputs, {{"first", 1}, {"second", 0}}};
    ASSERT_TRUE(group.Link({&later}));
    EXPECT_TRUE(eager.IsReady());
    EXPECT_FALSE(later.IsReady());
    ASSERT_TRUE(later.Link());
    group.Release();
    EXPECT_FALSE(eager.IsReady());
    EXPECT_FALSE(later.IsReady());
}

TEST_F(PassObjects, EveryFieldPassLinksWithItsTable) {
    framework::AnalysisPasses passes;
    EXPECT_TRUE(passes.Link(true));
    passes.Release();
}

TEST_F(PassObjects, DrawsIntoItsTargetAndHandsTheBindingsBack) {
    const Image a(4, 4, Vec4{0.25, 0.0, 0.5, 0.0}), b(4, 4, Vec4{0.25, 0.5, 0.0, 1.0});
    auto first = MakeTexture(a, GL_RGBA16F), second = MakeTexture(b, GL_RGBA16F);
    auto target = MakeTarget(4, 4, GL_RGBA16F);
    auto host = MakeTarget(16, 16, GL_RGBA8);
    gl::Pass sum{kTwoInputs, {{"first", 2}, {"second", 5}}};

    glBindFramebuffer(GL_FRAMEBUFFER, host->GetGLID());
    glViewport(3, 4, 9, 7);
    ASSERT_TRUE(sum.Draw(*target, {{sum.Samplers()[0], first->GetTextureID()}, {sum.Samplers()[1], second->GetTextureID()}},
                         *quad, [](gl::FFGLShader&) {}));
    GLint viewport[4], framebuffer = 0, program = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 9);
    EXPECT_EQ(viewport[3], 7);
    EXPECT_EQ(framebuffer, static_cast<GLint>(host->GetGLID()));
    EXPECT_EQ(program, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(passtest::ImagesNear(ReadBack(*target), Image(4, 4, Vec4{0.5, 0.5, 0.5, 1.0}), 1e-3));
}

// The line of `text` in a GLSL file of the source tree, counted from 1.
int LineOf(const char* file, const std::string& text) {
    std::ifstream in(std::string(VEY_SOURCE_DIR) + "/" + file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

TEST_F(PassObjects, CompilerMessagesNameTheGlslFileAndLine) {
    struct Case {
        const char* file;     // where the broken statement is
        const char* correct;  // its text there
        const char* broken;
    } cases[] = {
        {"framework/glsl/Mask.glsl", "float lumaAlpha = 0.0;", "float lumaAlpha = notDeclared;"},
        // Inside a file the pass includes.
        {"framework/glsl/Luma.glsl", "return dot(c, vec3(0.299, 0.587, 0.114));", "return notDeclared;"},
    };
    for (const Case& c : cases) {
        const int line = LineOf(c.file, c.correct);
        ASSERT_GT(line, 0) << c.file;
        std::string text = framework::glsl::kMask;
        const size_t at = text.find(c.correct);
        ASSERT_NE(at, std::string::npos) << c.correct;
        text.replace(at, std::string(c.correct).size(), c.broken);

        gl::Pass broken{text.c_str(), {framework::kMaskInput}};
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(broken.Link());
        const std::string report = ::testing::internal::GetCapturedStdout();
        const std::string where = std::string(c.file) + ":" + std::to_string(line);
        EXPECT_NE(report.find(where), std::string::npos) << "expected " << where << " in:\n" << report;
    }
}

}  // namespace

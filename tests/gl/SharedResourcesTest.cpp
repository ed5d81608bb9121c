// The two process-wide lists behind every instance: linked programs shared
// per context and source set, and offscreen targets shared per context and
// size.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gl/Shader.h"
#include "framework/glsl/Copy.glsl.h"
#include "gl/QuadVS.glsl.h"
#include "gl/ProgramCache.h"
#include "gl/SharedTargets.h"
#include "host/HeadlessGL.h"

namespace {

// Checks that compiled programs and offscreen targets are shared within one GL context, kept apart
// between contexts, and destroyed with their last user. Two headless contexts exist for each test,
// and the tests switch between them before they compile, acquire or release. The lists outlive a
// test, so counts are compared with the number taken at its start, and each test ends back at that
// number.
class SharedResources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(first.Create(4, 5)) << first.Error();
        ASSERT_TRUE(second.Create(4, 5)) << second.Error();
        // Chosen explicitly, so that a test body does not depend on which context the two Create
        // calls left current.
        ASSERT_TRUE(first.MakeCurrent());
    }
    host::HeadlessGL first;
    host::HeadlessGL second;
};

TEST_F(SharedResources, ProgramsAreSharedPerContextAndExactSourceSet) {
    gl::ProgramCache& cache = gl::ProgramCache::Instance();
    const size_t before = cache.EntryCount();
    gl::FFGLShader a, b, c, d;
    ASSERT_TRUE(a.Compile(gl::kQuadVS, framework::glsl::kCopy));
    ASSERT_TRUE(b.Compile(gl::kQuadVS, framework::glsl::kCopy));
    EXPECT_EQ(a.GetGLID(), b.GetGLID());
    EXPECT_EQ(cache.EntryCount(), before + 1);

    // One byte more is another program.
    ASSERT_TRUE(c.Compile(gl::kQuadVS, std::string(framework::glsl::kCopy) + " "));
    EXPECT_NE(c.GetGLID(), a.GetGLID());
    EXPECT_EQ(cache.EntryCount(), before + 2);

    // The same two sources compiled under the other context add a third entry. It is released
    // while that context is still current, because a program name means nothing in a context that
    // does not share it.
    ASSERT_TRUE(second.MakeCurrent());
    ASSERT_TRUE(d.Compile(gl::kQuadVS, framework::glsl::kCopy));
    EXPECT_EQ(cache.EntryCount(), before + 3);
    d.Release();
    EXPECT_EQ(cache.EntryCount(), before + 2);
    ASSERT_TRUE(first.MakeCurrent());

    // The name is saved because a gives it up below. The second release of a must not take b's
    // reference, so the program is still alive until b lets go.
    const GLuint shared = a.GetGLID();
    a.Release();
    a.Release();  // holding nothing: nothing happens
    EXPECT_TRUE(glIsProgram(shared));
    b.Release();
    EXPECT_FALSE(glIsProgram(shared));
    c.Release();
    EXPECT_EQ(cache.EntryCount(), before);
}

TEST_F(SharedResources, AFailedCompileReportsTheDriverLogAndLeavesNothing) {
    const size_t before = gl::ProgramCache::Instance().EntryCount();
    gl::FFGLShader broken;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Only the undeclared name in main is wrong, so the vertex stage passes and the log has to
    // come from the fragment stage.
    EXPECT_FALSE(broken.Compile(gl::kQuadVS, "#version 410 core\nout vec4 fragColor;\nvoid main() { oops; }\n"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(out.rfind("Fragment Shader error: ", 0), 0u) << out;
    EXPECT_NE(out.find("oops"), std::string::npos) << out;
    EXPECT_EQ(err, out);
    EXPECT_FALSE(broken.IsReady());
    EXPECT_EQ(gl::ProgramCache::Instance().EntryCount(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_FALSE(broken.Compile("", framework::glsl::kCopy));
    EXPECT_FALSE(broken.Compile(gl::kQuadVS, ""));
}

TEST_F(SharedResources, TargetsAreSharedPerContextAndSize) {
    const size_t before = gl::SharedTargetCount();
    gl::SharedTargetSlot a, b, c;
    ASSERT_TRUE(gl::AcquireSharedTarget(a, 96, 54));
    ASSERT_TRUE(gl::AcquireSharedTarget(b, 96, 54));
    EXPECT_EQ(a.entry, b.entry);
    EXPECT_EQ(a.entry->refCount, 2);
    EXPECT_EQ(gl::SharedTargetCount(), before + 1);
    ASSERT_TRUE(gl::AcquireSharedTarget(a, 96, 54));  // already held: unchanged
    EXPECT_EQ(b.entry->refCount, 2);

    // Another context gets its own target, and the slot lets go of the old one.
    ASSERT_TRUE(second.MakeCurrent());
    ASSERT_TRUE(gl::AcquireSharedTarget(c, 96, 54));
    EXPECT_NE(c.entry, a.entry);
    EXPECT_EQ(gl::SharedTargetCount(), before + 2);
    // Here b still holds the first context's target. Acquiring under the second context moves it
    // to c's entry, which leaves a as the only user of the old one.
    ASSERT_TRUE(gl::AcquireSharedTarget(b, 96, 54));
    EXPECT_EQ(b.entry, c.entry);
    EXPECT_EQ(a.entry->refCount, 1);
    gl::ReleaseSharedTarget(b);
    gl::ReleaseSharedTarget(c);
    EXPECT_EQ(gl::SharedTargetCount(), before + 1);

    ASSERT_TRUE(first.MakeCurrent());
    // Saved before the slot changes, so that the old texture can still be asked about afterwards.
    const GLuint texture = a.Texture();
    ASSERT_TRUE(gl::AcquireSharedTarget(a, 128, 72));  // a new size: the last user's old target goes
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(gl::SharedTargetCount(), before + 1);
    gl::ReleaseSharedTarget(a);
    gl::ReleaseSharedTarget(a);
    EXPECT_EQ(gl::SharedTargetCount(), before);

    // A size the driver cannot make fails cleanly, with no GL error.
    EXPECT_FALSE(gl::AcquireSharedTarget(a, 1 << 20, 16));
    EXPECT_FALSE(a.Holds());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// The instance clock as a host drives it through plugMain: the own wall clock
// (replaced by a fake one here) or, with FX_DEMO_CLOCK, the host's time. The
// environment is read once per process, so each mode runs as its own test
// process (see tests/CMakeLists.txt).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/Plugin.h"
#include "ffgl/FFGLTypes.h"
#include "host/HeadlessGL.h"

extern "C" FFMixed plugMain(uint32_t, FFMixed, void*);

namespace {

int64_t g_fakeNow = 0;
int64_t FakeWallClock() { return g_fakeNow; }

constexpr int64_t kSecond = 1000000000;

// One instance on a headless context with a tiny input and host framebuffer.
class ClockHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
        g_fakeNow = 1700000000 * kSecond;
        framework::SetWallClockSource(&FakeWallClock);

        std::vector<unsigned char> pixels(32 * 18 * 4, 255);
        glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D, input);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 18, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenTextures(1, &targetTexture);
        glBindTexture(GL_TEXTURE_2D, targetTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 18, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);
        glViewport(0, 0, 32, 18);

        FFGLViewportStruct vp{0, 0, 32, 18};
        instance = plugMain(FF_INSTANTIATE_GL, FFMixedFromPointer(&vp), nullptr).PointerValue;
        ASSERT_NE(reinterpret_cast<uintptr_t>(instance), uintptr_t{FF_FAIL});
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        if (instance) plugMain(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), instance);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &targetTexture);
        glDeleteTextures(1, &input);
        framework::SetWallClockSource(nullptr);
    }

    const framework::Clock& Frame() {
        FFGLTextureStruct tex{32, 18, 32, 18, input};
        FFGLTextureStruct* inputs[1] = {&tex};
        ProcessOpenGLStruct pgl{1, inputs, fbo};
        EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, FFMixedFromPointer(&pgl), instance).UIntValue, FF_SUCCESS);
        return static_cast<framework::Plugin*>(static_cast<CFFGLPlugin*>(instance))->GetClock();
    }
    void HostTime(double t) { plugMain(FF_SET_TIME, FFMixedFromPointer(&t), instance); }
    float Uniform(const char* name) {
        const GLuint program =
            static_cast<framework::Plugin*>(static_cast<CFFGLPlugin*>(instance))->GetMainProgramID();
        float v = NAN;
        glGetUniformfv(program, glGetUniformLocation(program, name), &v);
        return v;
    }

    host::HeadlessGL gl;
    GLuint input = 0, targetTexture = 0, fbo = 0;
    void* instance = nullptr;
};

using OwnClock = ClockHost;
using HostClock = ClockHost;

TEST_F(OwnClock, FollowsTheWallClockFromConstruction) {
    ASSERT_FALSE(framework::DemoClockEnabled());
    g_fakeNow += 2 * kSecond;
    const framework::Clock& c = Frame();
    EXPECT_EQ(c.frame, 1);
    EXPECT_FLOAT_EQ(c.time, 2.0f);
    EXPECT_FLOAT_EQ(c.deltaTime, 2.0f);  // the first frame gets the whole time since construction
    EXPECT_FLOAT_EQ(Uniform("time"), 2.0f);

    g_fakeNow += kSecond / 60;
    Frame();
    EXPECT_EQ(c.frame, 2);
    EXPECT_NEAR(c.deltaTime, 1.0 / 60.0, 1e-4);

    HostTime(500.0);  // ignored in this mode
    g_fakeNow -= kSecond;  // a wall clock set backwards is not clamped
    Frame();
    EXPECT_LT(c.deltaTime, -0.9f);
}

TEST_F(HostClock, FollowsTheHostTimeModulo4096WithClampedSteps) {
    ASSERT_TRUE(framework::DemoClockEnabled());
    const framework::Clock& first = Frame();  // no time sent yet
    EXPECT_FLOAT_EQ(first.time, 0.0f);
    EXPECT_FLOAT_EQ(first.deltaTime, 0.0f);

    struct Step {
        double host;
        float time, delta;
    } steps[] = {
        {10.0, 10.0f, 0.25f},          // a jump of 10 s is limited to 0.25 s
        {11.0, 11.0f, 0.25f},          // 1 s apart: still 0.25
        {11.1, 11.1f, 0.1f},           //
        {4095.9, 4095.9f, 0.25f},      //
        {4096.05, 0.05f, 0.0f},        // wrap: no step
        {-5.0, -5.0f, 0.0f},           // backwards: no step, negative time kept
        {-4.9, -4.9f, 0.1f},           //
    };
    for (const Step& s : steps) {
        HostTime(s.host);
        const framework::Clock& c = Frame();
        EXPECT_NEAR(c.time, s.time, 1e-3) << s.host;
        EXPECT_NEAR(c.deltaTime, s.delta, 1e-3) << s.host;
        EXPECT_NEAR(Uniform("time"), s.time, 1e-3) << s.host;
    }
    HostTime(std::nan(""));
    const framework::Clock& c = Frame();
    EXPECT_TRUE(std::isnan(c.time));
    EXPECT_EQ(c.deltaTime, 0.0f);
    EXPECT_EQ(c.frame, 9);
}

}  // namespace

// Pass timings with instances on two GL contexts: query names belong to the
// context that made them, so each context must time with its own set, and a
// context's set must go with the last instance there.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/PassTimes.h"
#include "host/GLObjectCensus.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "tests/support/InProcessPlugin.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 4;  // a short field keeps frames fast

struct Side {
    host::HeadlessGL gl;
    host::InputTexture input;
    host::RenderTarget target;
    std::unique_ptr<host::PluginInstance> instance;

    ~Side() {
        if (gl.MakeCurrent()) {
            instance.reset();
            input.Release();
            target.Release();
        }
    }

    void Frame(double t) {
        ASSERT_TRUE(gl.MakeCurrent());
        instance->SetTime(t);
        EXPECT_EQ(instance->Process(&input, target), FF_SUCCESS);
        EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
        instance->ClearViolations();
    }

    size_t Queries() {
        EXPECT_TRUE(gl.MakeCurrent());
        return host::GLObjectCensus::Take().Count(host::GLObjectKind::Query);
    }
};

class PassTimesContextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        loadTimeEnabled = diagnostics::PassTimesRecord().enabled;
        diagnostics::ResetPassTimesForTesting(true);
        sink = std::tmpfile();
        diagnostics::SetPassTimesStreamForTesting(sink);
        std::vector<uint8_t> pixels(kWidth * kHeight * 4, 255);
        for (Side* s : {&a, &b}) {
            ASSERT_TRUE(s->gl.Create(4, 5)) << s->gl.Error();
            ASSERT_TRUE(s->input.Create(kWidth, kHeight, pixels.data()));
            ASSERT_TRUE(s->target.Create(kWidth, kHeight));
            s->instance = std::make_unique<host::PluginInstance>(testing_support::InProcessLibrary(), kWidth, kHeight);
            ASSERT_TRUE(s->instance->IsValid());
        }
    }
    void TearDown() override {
        diagnostics::SetPassTimesStreamForTesting(nullptr);
        if (sink) std::fclose(sink);
        diagnostics::ResetPassTimesForTesting(loadTimeEnabled);
    }

    bool loadTimeEnabled = false;
    std::FILE* sink = nullptr;
    Side a, b;
};

TEST_F(PassTimesContextsTest, EachContextTimesWithItsOwnQueriesAndReleasesThem) {
    // Alternating contexts frame by frame, as a host with two outputs does.
    double t = 1.0;
    for (int i = 0; i < 3; ++i) {
        a.Frame(t += 0.02);
        b.Frame(t += 0.02);
    }
    EXPECT_EQ(a.Queries(), static_cast<size_t>(diagnostics::kPassSlots));
    EXPECT_EQ(b.Queries(), static_cast<size_t>(diagnostics::kPassSlots));

    // The last instance on a goes: a's queries with it; b keeps timing.
    ASSERT_TRUE(a.gl.MakeCurrent());
    EXPECT_EQ(a.instance->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(a.instance->Violations().empty()) << ::testing::PrintToString(a.instance->Violations());
    EXPECT_EQ(a.Queries(), 0u);
    b.Frame(t += 0.02);
    EXPECT_EQ(b.Queries(), static_cast<size_t>(diagnostics::kPassSlots));

    ASSERT_TRUE(b.gl.MakeCurrent());
    EXPECT_EQ(b.instance->DeInstantiate(), FF_SUCCESS);
    EXPECT_EQ(b.Queries(), 0u);
    EXPECT_FALSE(diagnostics::PassTimesRecord().queriesCreated);
}

}  // namespace

// The diagnostics as a host sees them: whole frames through plugMain write
// the performance log with the frame's viewport and render scale, and the
// instance's clean-up releases its queries.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "tests/support/InProcessPlugin.h"
#include "tests/support/PerfLogFakes.h"

using testing_support::Effect;
using testing_support::InProcessLibrary;
using testing_support::MakeImage;

// Runs twelve frames of one instance against a faked clock and documents folder, then reads the
// log they left and follows one GL query to its deletion. The folder and the perf_on file are in
// place before the instance is created. The instance lives in an inner block, so it is destroyed
// while the context, input and target still exist.
TEST(DiagnosticsFrame, PerfLogLinesDescribeTheFramesOfAnInstance) {
    host::HeadlessGL gl;
    ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
    perftest::Seams seams;
    perftest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    perftest::World::documents = dir.Path();
    const std::string folder = dir.MakeDir("VeyFX");
    perftest::WriteFile(folder + "/perf_on");

    const int w = 40, h = 24;
    const auto image = MakeImage(w, h, [](float, float, float* c) { c[0] = c[1] = c[2] = 0.5f, c[3] = 1.0f; });
    host::InputTexture input;
    input.Create(w, h, image.data());
    host::RenderTarget target;
    target.Create(w, h);
    {
        host::PluginInstance instance(InProcessLibrary(), w, h);
        ASSERT_TRUE(instance.IsValid());
        instance.SetParameter("Render_Scale", 3.0f);
        // Twelve frames over 6.6 fake seconds: one 5-second window closes.
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(instance.Process(&input, target), FF_SUCCESS);
            // The clock moves after the frame, so the frames run at 0, 0.6 and so on up to 6.6 s;
            // a second window could not close before 10 s.
            perftest::World::now += 0.6;
        }
        EXPECT_TRUE(Effect(instance)->GetClock().frame == 12);
        const auto lines = perftest::Lines(perftest::ReadFile(folder + "/perf.log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("  Vey Tavlin      "), std::string::npos) << lines[0];
        // The size logged is the host viewport, not the smaller one the frame is rendered at.
        EXPECT_NE(lines[0].find("   40x24    scale  50%"), std::string::npos) << lines[0];

        const diagnostics::PerfStats& stats = Effect(instance)->PerfRecord();
        ASSERT_TRUE(stats.queriesCreated);
        // The name is taken before the clean-up, so that GL can be asked about it afterwards.
        const uint32_t query = stats.queries[0];
        EXPECT_TRUE(glIsQuery(query));
        EXPECT_EQ(instance.DeInstantiate(), FF_SUCCESS);
        EXPECT_FALSE(glIsQuery(query));
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    }
}

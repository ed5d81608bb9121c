// The built plugin driven through a host's whole session: instantiate, time
// and beat, frames on the pass paths the parameters select, resize, release.
// After every call the GL state must be the host's and no GL error raised.
#include <cmath>
#include <string>
#include <vector>

#include "host/DiscFrame.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

// The performer, shifted right by shift frame heights.
std::vector<uint8_t> Performer(uint32_t w, uint32_t h, float shift) {
    return host::DiscFrame(w, h, 0.5 * w / h + shift, 0.5, 0.3);
}

// Share of pixels that differ from the sentinel the target was cleared to.
double ShareWritten(const std::vector<uint8_t>& rgba) {
    size_t written = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] != 1 || rgba[i + 1] != 2 || rgba[i + 2] != 3 || rgba[i + 3] != 4) ++written;
    return static_cast<double>(written) / static_cast<double>(rgba.size() / 4);
}

class PluginLifecycleTest : public hosttest::GLSuite {};

TEST_F(PluginLifecycleTest, FramesOnEveryPassPathKeepTheHostContract) {
    HOSTTEST_REQUIRE_PLUGIN();
    const uint32_t w = 64, h = 36;
    host::PluginInstance instance(Plugin(), w, h);
    ASSERT_TRUE(instance.IsValid()) << "instantiation (code 18) failed";
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());

    // The host's texture is larger than the image, as many hosts allocate.
    host::InputTexture input;
    ASSERT_TRUE(input.Create(w, h, Performer(w, h, 0.0f).data(), 128, 64));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));

    // Frames are slow on a software rasteriser: each setting switches on
    // several sections at once. Three default frames get past the warm-up
    // into the history passes; the debris gets a second frame to move.
    struct Setting {
        const char* what;
        std::vector<std::pair<const char*, float>> values;
        int frames;
    };
    const std::vector<Setting> settings = {
        {"defaults", {}, 3},
        {"half render scale, studio relief", {{"Render_Scale", 3}, {"Studio_3D", 1}, {"Volume_3D", 1}}, 1},
        {"motion mode, full frame, luma key", {{"Motion_Mode", 1}, {"Scope", 0}, {"Mask_Source", 1}}, 1},
        {"sparks debris at 75%", {{"Material", 9}, {"Debris", 1}, {"Render_Scale", 2}}, 2},
    };
    double hostTime = 10.0;
    int frame = 0;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        for (const auto& [name, value] : s.values) ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS) << name;
        for (int i = 0; i < s.frames; ++i, ++frame) {
            ASSERT_TRUE(input.Upload(Performer(w, h, 0.02f * frame).data()));
            target.Clear(1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f);
            hostTime += 1.0 / 60.0;
            EXPECT_EQ(instance.SetTime(hostTime), FF_SUCCESS);
            EXPECT_EQ(instance.SetBeatInfo(120.0f, static_cast<float>(std::fmod(frame * 0.125, 1.0))), FF_SUCCESS);
            EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
            EXPECT_GT(ShareWritten(target.ReadBack()), 0.99) << "the frame replaces the host's picture";
        }
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
        instance.ClearViolations();
    }

    // A new host size: resize, then frames into a target of that size.
    ASSERT_EQ(instance.Resize(80, 45), FF_SUCCESS);
    host::RenderTarget larger;
    ASSERT_TRUE(larger.Create(80, 45));
    host::InputTexture largerInput;
    ASSERT_TRUE(largerInput.Create(80, 45, Performer(80, 45, 0.0f).data()));
    EXPECT_EQ(instance.Process(&largerInput, larger), FF_SUCCESS);
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());

    EXPECT_EQ(instance.DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    EXPECT_TRUE(instance.HostProblems().empty()) << ::testing::PrintToString(instance.HostProblems());
}

TEST_F(PluginLifecycleTest, TwoInstancesOnOneContextAreIndependent) {
    HOSTTEST_REQUIRE_PLUGIN();
    host::PluginInstance a(Plugin(), 64, 36);
    host::PluginInstance b(Plugin(), 64, 36);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    ASSERT_NE(a.Handle(), b.Handle());
    ASSERT_EQ(a.SetParameter("Palette", 4.0f), FF_SUCCESS);
    EXPECT_EQ(b.GetParameter("Palette"), std::optional<float>(1.0f)) << "b keeps its default";

    host::InputTexture input;
    ASSERT_TRUE(input.Create(64, 36, Performer(64, 36, 0.0f).data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(64, 36));
    EXPECT_EQ(a.Process(&input, target), FF_SUCCESS);
    EXPECT_EQ(b.Process(&input, target), FF_SUCCESS);
    // Releasing one leaves the other drawing.
    EXPECT_EQ(a.DeInstantiate(), FF_SUCCESS);
    EXPECT_EQ(b.Process(&input, target), FF_SUCCESS);
    EXPECT_TRUE(a.Violations().empty()) << ::testing::PrintToString(a.Violations());
    EXPECT_TRUE(b.Violations().empty()) << ::testing::PrintToString(b.Violations());
}

}  // namespace

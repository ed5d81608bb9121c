// A host that leaves its own GL state around every call (LeftoverState: an
// unpack buffer bound, blending on, its own program, vertex array, textures
// and sampler objects, scissor, culling, a depth test that never passes, odd
// pixel alignments...) gets the very pictures a host in the default state
// gets, byte for byte, and finds everything it left as it left it after
// instantiate, every frame and de-instantiate.
//
// Both runs must see the same clock, so this suite runs with FX_DEMO_CLOCK
// set, in a process of its own (ctest runs it so).
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/DiscFrame.h"
#include "host/HostGLObjects.h"
#include "host/LeftoverState.h"
#include "host/PluginInstance.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

struct Look {
    const char* name;
    std::vector<std::pair<const char*, float>> params;  // option values are label indices
};

void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

constexpr uint32_t kWidth = 96, kHeight = 54;
constexpr int kFrames = 12;

// Every frame the host reads back, from a run of a disc that swings fast
// enough to throw debris.
std::vector<std::vector<uint8_t>> RunLook(const Look& look, const host::LeftoverState* leftover,
                                      std::vector<std::string>& violations) {
    std::vector<std::vector<uint8_t>> frames;
    host::PluginInstance instance(Plugin(), kWidth, kHeight, leftover);
    EXPECT_TRUE(instance.IsValid());
    if (!instance.IsValid()) return frames;
    for (const auto& p : look.params) EXPECT_EQ(instance.SetParameter(p.first, p.second), FF_SUCCESS) << p.first;
    host::InputTexture input;
    host::RenderTarget target;
    EXPECT_TRUE(input.Create(kWidth, kHeight, nullptr) && target.Create(kWidth, kHeight));
    for (int frame = 0; frame < kFrames; ++frame) {
        const double aspect = static_cast<double>(kWidth) / kHeight;
        const auto subject = host::DiscFrame(kWidth, kHeight, 0.5 * aspect + 0.4 * aspect * std::sin(0.5 * frame),
                                             0.48 + 0.12 * std::sin(0.7 * frame), 0.27);
        input.Upload(subject.data());
        instance.SetTime(frame / 30.0);
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS) << "frame " << frame;
        frames.push_back(target.ReadBack());
    }
    EXPECT_EQ(instance.DeInstantiate(), FF_SUCCESS);
    violations = instance.Violations();
    return frames;
}

class LeftoverHostTest : public hosttest::GLSuite, public ::testing::WithParamInterface<Look> {};

TEST_P(LeftoverHostTest, DrawsWhatACleanHostGetsAndHandsEverythingBack) {
    HOSTTEST_REQUIRE_PLUGIN();
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "run with FX_DEMO_CLOCK set (ctest does)";
    host::LeftoverState leftover;
    ASSERT_TRUE(leftover.Create());

    std::vector<std::string> cleanViolations, leftoverViolations;
    const auto clean = RunLook(GetParam(), nullptr, cleanViolations);
    const auto left = RunLook(GetParam(), &leftover, leftoverViolations);
    EXPECT_TRUE(cleanViolations.empty()) << ::testing::PrintToString(cleanViolations);
    // Each line names the call and the thing not handed back as found.
    EXPECT_TRUE(leftoverViolations.empty()) << ::testing::PrintToString(leftoverViolations);
    ASSERT_EQ(clean.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(left.size(), clean.size());
    bool drew = false;
    for (size_t f = 0; f < clean.size(); ++f) {
        size_t differing = 0;
        for (size_t i = 0; i < clean[f].size(); ++i) differing += clean[f][i] != left[f][i];
        EXPECT_EQ(differing, 0u) << "frame " << f << ": bytes that differ from the clean host's";
        for (uint8_t b : clean[f]) drew = drew || b != 0;
    }
    EXPECT_TRUE(drew) << "the clean run drew nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(Looks, LeftoverHostTest,
                         ::testing::Values(Look{"default", {}},
                                           Look{"debris_solid", {{"Material", 3.0f}, {"Debris", 1.0f}}},
                                           Look{"debris_gas_fire_half_scale",
                                                {{"Material", 7.0f}, {"Debris", 1.0f}, {"Render_Scale", 3.0f}}},
                                           Look{"studio_relief", {{"Scope", 0.0f}, {"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}},
                                           Look{"luma_key_reveal", {{"Mask_Source", 1.0f}, {"Motion_Mode", 1.0f}}}),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace

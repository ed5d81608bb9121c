// The pictures the plugin draws, pinned: each look runs a moving disc through
// the built plugin for 30 frames on the host's clock (FX_DEMO_CLOCK), so the
// temporal state and debris in flight take part, and the frames at a few
// checkpoints are compared with frames recorded earlier in
// tests/reference/frames. Speed work that reorders float arithmetic may move
// pixels by rounding, and a debris piece whose birth or path hangs on a
// rounded value may move with them: in every compared frame at least 99.5 %
// of the pixels of a look without debris, and 98 % of a debris look, must be
// within 2/255 in every channel. When a frame differs at all the test prints
// how far (largest and mean channel difference, pixels touched, share within
// 2/255) and writes the new frame next to the test run.
//
// VEY_RECORD_REFERENCE_FRAMES=<folder> writes the frames there instead of
// comparing (the test is then reported as skipped).
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/DiscFrame.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/Png.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

constexpr int kFrames = 30;
constexpr int kCheckpoints[] = {10, 20, 29};

struct Look {
    const char* name;
    uint32_t width, height;
    std::vector<std::pair<const char*, float>> params;  // option values are label indices
};

void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

// Material options: 1 Auto, 3 Solid, 4 Leaf Paper, 5 Water, 7 Gas Fire, 8 Light, 9 Sparks, 10 Sand Dust,
// 11 Digital.
const std::vector<Look>& Looks() {
    static const std::vector<Look> looks = {
        {"default", 96, 54, {}},
        {"full_frame_relief", 96, 54, {{"Scope", 0.0f}, {"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}},
        {"motion_reveal", 96, 54, {{"Motion_Mode", 1.0f}}},
        {"half_scale", 128, 72, {{"Render_Scale", 3.0f}}},
        {"debris_solid", 128, 72, {{"Material", 3.0f}, {"Debris", 1.0f}}},
        {"debris_sparks_reveal", 96, 54, {{"Material", 9.0f}, {"Debris", 1.0f}, {"Motion_Mode", 1.0f}}},
        {"debris_gas_fire", 96, 54, {{"Material", 7.0f}, {"Debris", 1.0f}}},
        {"debris_water_full_frame", 96, 54, {{"Material", 5.0f}, {"Debris", 1.0f}, {"Scope", 0.0f}}},
        {"debris_auto_half_scale", 128, 72, {{"Material", 1.0f}, {"Debris", 0.6f}, {"Render_Scale", 3.0f}}},
        // The remaining piece shapes (Viscous draws as Water does), smaller.
        {"debris_leaf_paper", 64, 36, {{"Material", 4.0f}, {"Debris", 1.0f}}},
        {"debris_light", 64, 36, {{"Material", 8.0f}, {"Debris", 1.0f}}},
        {"debris_sand_dust", 64, 36, {{"Material", 10.0f}, {"Debris", 1.0f}}},
        {"debris_digital", 64, 36, {{"Material", 11.0f}, {"Debris", 1.0f}}},
    };
    return looks;
}

// A disc that swings across the frame and bobs, fast enough to throw debris.
std::vector<uint8_t> Subject(uint32_t width, uint32_t height, int frame) {
    const double aspect = static_cast<double>(width) / height;
    const double cx = 0.5 * aspect + 0.32 * aspect * std::sin(0.23 * frame);
    const double cy = 0.48 + 0.12 * std::sin(0.41 * frame);
    return host::DiscFrame(width, height, cx, cy, 0.27);
}

std::string FramePath(const std::string& folder, const Look& look, int frame) {
    return folder + "/" + look.name + "-" + std::to_string(frame) + ".png";
}

// How far a frame is from its reference, over every channel byte.
struct Difference {
    int largest = 0;
    double mean = 0.0;
    size_t pixels = 0;
    double withinTwo = 1.0;  // share of pixels whose every channel is within 2/255
};

constexpr int kRoundingSteps = 2;

// The share of pixels within kRoundingSteps a look must keep in every frame.
double RequiredShare(const Look& look) { return std::string(look.name).rfind("debris_", 0) == 0 ? 0.98 : 0.995; }

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    double sum = 0.0;
    size_t within = 0;
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        int pixelLargest = 0;
        for (size_t c = p; c < p + 4; ++c) {
            const int diff = std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
            pixelLargest = std::max(pixelLargest, diff);
            sum += diff;
        }
        d.largest = std::max(d.largest, pixelLargest);
        if (pixelLargest != 0) ++d.pixels;
        if (pixelLargest <= kRoundingSteps) ++within;
    }
    d.mean = a.empty() ? 0.0 : sum / static_cast<double>(a.size());
    d.withinTwo = a.empty() ? 1.0 : static_cast<double>(within) / static_cast<double>(a.size() / 4);
    return d;
}

// Runs a look through the plugin and hands over each checkpoint's frame.
template <typename AtCheckpoint>
void RunLook(const Look& look, AtCheckpoint&& atCheckpoint) {
    host::PluginInstance instance(Plugin(), look.width, look.height);
    ASSERT_TRUE(instance.IsValid());
    for (const auto& p : look.params) ASSERT_EQ(instance.SetParameter(p.first, p.second), FF_SUCCESS) << p.first;
    host::InputTexture input;
    ASSERT_TRUE(input.Create(look.width, look.height, nullptr));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(look.width, look.height));

    for (int frame = 0; frame < kFrames; ++frame) {
        const std::vector<uint8_t> subject = Subject(look.width, look.height, frame);
        ASSERT_TRUE(input.Upload(subject.data()));
        ASSERT_EQ(instance.SetTime(frame / 30.0), FF_SUCCESS);
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(instance.Process(&input, target), FF_SUCCESS);
        ASSERT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
        if (std::find(std::begin(kCheckpoints), std::end(kCheckpoints), frame) == std::end(kCheckpoints)) continue;
        atCheckpoint(frame, target.ReadBack());
    }
}

std::vector<uint8_t> ReferenceFrame(const Look& look, int frame) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> reference;
    std::string error;
    EXPECT_TRUE(host::ReadPng(FramePath(VEY_REFERENCE_FOLDER, look, frame), w, h, reference, true, &error)) << error;
    EXPECT_EQ(w, look.width);
    EXPECT_EQ(h, look.height);
    return reference;
}

class ReferenceFramesTest : public hosttest::GLSuite, public ::testing::WithParamInterface<Look> {};

TEST_P(ReferenceFramesTest, FramesMatchTheRecordedOnes) {
    HOSTTEST_REQUIRE_PLUGIN();
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "run with FX_DEMO_CLOCK set (ctest does)";
    const Look& look = GetParam();
    const char* record = std::getenv("VEY_RECORD_REFERENCE_FRAMES");

    RunLook(look, [&](int frame, const std::vector<uint8_t>& picture) {
        if (record) {
            ASSERT_TRUE(host::WritePng(FramePath(record, look, frame), look.width, look.height, picture));
            return;
        }
        const std::vector<uint8_t> reference = ReferenceFrame(look, frame);
        ASSERT_EQ(reference.size(), picture.size());
        if (picture == reference) return;
        const Difference d = Compare(picture, reference);
        const std::string written = FramePath(".", look, frame);
        host::WritePng(written, look.width, look.height, picture);
        const std::string report = std::string(look.name) + " frame " + std::to_string(frame) + " differs: largest " +
                                   std::to_string(d.largest) + "/255, mean " + std::to_string(d.mean) +
                                   "/255 over all channels, " + std::to_string(d.pixels) + " of " +
                                   std::to_string(look.width * look.height) + " pixels touched, " +
                                   std::to_string(100.0 * d.withinTwo) + " % within 2/255 (new frame written to " +
                                   written + ")";
        std::printf("%s\n", report.c_str());
        EXPECT_GE(d.withinTwo, RequiredShare(look)) << report;
    });
    if (record) GTEST_SKIP() << "recorded into " << record;
}

// The tolerance still catches a real change of the picture: the default look
// with its tile borders a little wider (Border 0.3 -> 0.36), as a small edit
// of the tile shader would draw them, falls outside it.
class ReferenceFramesTolerance : public hosttest::GLSuite {};

TEST_F(ReferenceFramesTolerance, RejectsARealChangeOfThePicture) {
    HOSTTEST_REQUIRE_PLUGIN();
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "run with FX_DEMO_CLOCK set (ctest does)";
    Look changed = Looks().front();
    changed.params.push_back({"Border", 0.36f});
    double worst = 1.0;
    RunLook(changed, [&](int frame, const std::vector<uint8_t>& picture) {
        worst = std::min(worst, Compare(picture, ReferenceFrame(changed, frame)).withinTwo);
    });
    EXPECT_LT(worst, RequiredShare(changed)) << "a wider border passed as rounding";
}

INSTANTIATE_TEST_SUITE_P(Looks, ReferenceFramesTest, ::testing::ValuesIn(Looks()),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace

// The pictures the plugin draws, pinned: each look runs a moving disc through
// the built plugin for 30 frames on the host's clock (FX_DEMO_CLOCK), so the
// temporal state and debris in flight take part, and the frames at a few
// checkpoints are compared byte for byte with frames recorded earlier in
// tests/reference/frames. Speed work must leave them unchanged; when a frame
// differs the test prints how far (largest and mean channel difference,
// pixels touched) so a change can be judged, and writes the new frame next to
// the test run.
//
// VEY_RECORD_REFERENCE_FRAMES=<folder> writes the frames there instead of
// comparing (the test is then reported as skipped).
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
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
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    double sum = 0.0;
    for (size_t p = 0; p + 3 < a.size(); p += 4) {
        bool touched = false;
        for (size_t c = p; c < p + 4; ++c) {
            const int diff = std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
            d.largest = std::max(d.largest, diff);
            sum += diff;
            touched = touched || diff != 0;
        }
        if (touched) ++d.pixels;
    }
    d.mean = a.empty() ? 0.0 : sum / static_cast<double>(a.size());
    return d;
}

class ReferenceFramesTest : public hosttest::GLSuite, public ::testing::WithParamInterface<Look> {};

TEST_P(ReferenceFramesTest, FramesMatchTheRecordedOnes) {
    HOSTTEST_REQUIRE_PLUGIN();
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "run with FX_DEMO_CLOCK set (ctest does)";
    const Look& look = GetParam();
    const char* record = std::getenv("VEY_RECORD_REFERENCE_FRAMES");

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

        const std::vector<uint8_t> picture = target.ReadBack();
        if (record) {
            ASSERT_TRUE(host::WritePng(FramePath(record, look, frame), look.width, look.height, picture));
            continue;
        }
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> reference;
        std::string error;
        ASSERT_TRUE(host::ReadPng(FramePath(VEY_REFERENCE_FOLDER, look, frame), w, h, reference, true, &error))
            << error;
        ASSERT_EQ(w, look.width);
        ASSERT_EQ(h, look.height);
        if (picture == reference) continue;
        const Difference d = Compare(picture, reference);
        const std::string written = FramePath(".", look, frame);
        host::WritePng(written, look.width, look.height, picture);
        ADD_FAILURE() << look.name << " frame " << frame << " differs: largest " << d.largest << "/255, mean "
                      << d.mean << "/255 over all channels, " << d.pixels << " of " << w * h
                      << " pixels touched (new frame written to " << written << ")";
    }
    if (record) GTEST_SKIP() << "recorded into " << record;
}

INSTANTIATE_TEST_SUITE_P(Looks, ReferenceFramesTest, ::testing::ValuesIn(Looks()),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace

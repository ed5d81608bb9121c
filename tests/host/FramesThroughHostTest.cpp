// What the built plugin draws, read back from the host's framebuffer: the
// tile composition in palette colours, and the motion reveal that shows the
// plain input where nothing moves and the effect where the subject moved.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "host/DiscFrame.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

// Premultiplied RGBA8, bottom row first, one straight colour everywhere.
std::vector<uint8_t> Flat(int w, int h, float r, float g, float b) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(r * 255.0f + 0.5f);
        rgba[i + 1] = static_cast<uint8_t>(g * 255.0f + 0.5f);
        rgba[i + 2] = static_cast<uint8_t>(b * 255.0f + 0.5f);
        rgba[i + 3] = 255;
    }
    return rgba;
}

class FramesThroughHostTest : public hosttest::GLSuite {
protected:
    void SetUp() override {
        GLSuite::SetUp();
        HOSTTEST_REQUIRE_PLUGIN();
    }
    void ExpectClean(const host::PluginInstance& instance) {
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    }
};

// Every pixel of the tile composition over an opaque, evenly grey subject is
// a palette colour shaded by the picture's luma, the border colour, or an
// anti-aliased mix at an edge; with Mono every one of them is neutral.
TEST_F(FramesThroughHostTest, DrawsBorderedTilesInPaletteColours) {
    const int w = 128, h = 72;
    host::PluginInstance instance(Plugin(), w, h);
    ASSERT_TRUE(instance.IsValid());
    for (auto [name, value] : {std::pair<const char*, float>{"Image_Amount", 0.0f}, {"Dropout", 0.0f},
                               {"Drift", 0.0f}, {"Tile_Size", 0.2f}, {"Gap", 0.0f}, {"Subdivide", 0.2f}})
        ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS) << name;

    host::InputTexture input;
    ASSERT_TRUE(input.Create(w, h, Flat(w, h, 0.5f, 0.5f, 0.5f).data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));

    struct PaletteCase {
        float palette;
        std::vector<uint32_t> slots;  // blue, yellow, red, white, black, border
    } palettes[] = {
        {0, {0x293a87, 0xdea02b, 0xd72f22, 0xf4f1ea, 0x111111, 0x0a0a0a}},
        {3, {0x2a2a2a, 0x8c8c8c, 0x5a5a5a, 0xf0f0f0, 0x000000, 0x1a1a1a}},
    };
    const float shade = 0.6975f + 0.44f * 0.5f;  // picture luma 0.5 under every tile
    for (const PaletteCase& pc : palettes) {
        instance.SetParameter("Palette", pc.palette);
        ASSERT_EQ(instance.Process(&input, target), FF_SUCCESS);
        const auto px = target.ReadBack();
        std::set<int> seen;
        int matched = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            ASSERT_LE(std::max({px[i], px[i + 1], px[i + 2]}), px[i + 3]) << "not premultiplied at " << i / 4;
            if (pc.palette == 3) {
                EXPECT_LE(std::abs(px[i] - px[i + 1]) + std::abs(px[i + 1] - px[i + 2]), 3) << "Mono pixel " << i / 4;
            }
            if (px[i + 3] != 255) continue;
            for (int s = 0; s < 6; ++s) {
                const float k = s == 5 ? 1.0f : shade;
                const uint32_t c = pc.slots[s];
                const int r = static_cast<int>(std::lround(std::min(1.0f, ((c >> 16) & 255) / 255.0f * k) * 255));
                const int g = static_cast<int>(std::lround(std::min(1.0f, ((c >> 8) & 255) / 255.0f * k) * 255));
                const int b = static_cast<int>(std::lround(std::min(1.0f, (c & 255) / 255.0f * k) * 255));
                if (std::abs(px[i] - r) <= 2 && std::abs(px[i + 1] - g) <= 2 && std::abs(px[i + 2] - b) <= 2) {
                    seen.insert(s);
                    ++matched;
                    break;
                }
            }
        }
        // The five fill slots all occur; borders are thinner than a pixel at this size.
        for (int s = 0; s < 5; ++s) EXPECT_TRUE(seen.count(s)) << "palette " << pc.palette << " slot " << s;
        EXPECT_GT(matched, static_cast<int>(px.size() / 4 / 2)) << "palette " << pc.palette;
    }
    ExpectClean(instance);
}

// A host whose sliders send 0..1 whatever the declared range (as FFGL 1.x
// hosts do) can send a Tile_Size below its minimum 0.02. That value is drawn
// as the minimum, not as a blank frame, and reads back as sent.
TEST_F(FramesThroughHostTest, TileSizeBelowItsMinimumDrawsAsTheMinimum) {
    const int w = 96, h = 54;
    host::PluginInstance instance(Plugin(), w, h);
    ASSERT_TRUE(instance.IsValid());
    ASSERT_EQ(instance.SetParameter("Scope", 0.0f), FF_SUCCESS);  // the whole frame is the subject
    host::InputTexture input;
    ASSERT_TRUE(input.Create(w, h, Flat(w, h, 0.5f, 0.5f, 0.5f).data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));

    auto litShare = [&](float tileSize) {
        EXPECT_EQ(instance.SetParameter("Tile_Size", tileSize), FF_SUCCESS);
        EXPECT_EQ(instance.GetParameter("Tile_Size"), std::optional<float>(tileSize));
        double lit = 0.0;
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
            const auto px = target.ReadBack();
            for (size_t i = 3; i < px.size(); i += 4) lit += px[i] > 0;
        }
        return lit / (3.0 * w * h);
    };
    const double atMinimum = litShare(0.02f);
    ASSERT_GT(atMinimum, 0.5) << "the minimum tile size covers most of a full-frame subject";
    for (float below : {0.001f, 0.0f, -0.3f})
        EXPECT_NEAR(litShare(below), atMinimum, 0.1) << "Tile_Size " << below;
    ExpectClean(instance);
}

// In motion mode a performer that stands still shows through unchanged; once
// it moves, the effect appears along its path.
TEST_F(FramesThroughHostTest, RevealFollowsAMovingPerformer) {
    const uint32_t w = 96, h = 24;
    host::PluginInstance instance(Plugin(), w, h);
    ASSERT_TRUE(instance.IsValid());
    for (auto [name, value] : {std::pair<const char*, float>{"Motion_Mode", 1.0f}, {"Motion", 1.0f},
                               {"Edge_Smooth", 0.0f}})
        ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS) << name;
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));
    host::InputTexture input;
    const double centreY = 0.5, radius = 0.4;
    const auto still = host::DiscFrame(w, h, 1.0, centreY, radius);
    ASSERT_TRUE(input.Create(w, h, still.data()));

    double t = 2.0;
    auto frame = [&](const std::vector<uint8_t>& image) {
        ASSERT_TRUE(input.Upload(image.data()));
        instance.SetTime(t += 1.0 / 60.0);
        ASSERT_EQ(instance.Process(&input, target), FF_SUCCESS);
    };
    for (int i = 0; i < 4; ++i) frame(still);
    const auto out = target.ReadBack();
    int differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += std::abs(out[i] - still[i]) > 2;
    EXPECT_EQ(differing, 0) << "a still performer must show through unchanged";

    // The performer steps two of its radii to the right.
    const double movedX = 1.0 + 4 * radius;
    const auto moved = host::DiscFrame(w, h, movedX, centreY, radius);
    frame(moved);
    const auto revealed = target.ReadBack();
    int changed = 0, inside = 0;
    for (uint32_t x = 0; x < w; ++x) {
        const double u = (x + 0.5) / h;  // in frame heights, as DiscFrame places it
        if (std::abs(u - movedX) > 0.5 * radius) continue;
        const size_t i = (static_cast<size_t>(h / 2) * w + x) * 4;
        ++inside;
        changed += std::abs(revealed[i] - moved[i]) + std::abs(revealed[i + 1] - moved[i + 1]) +
                       std::abs(revealed[i + 2] - moved[i + 2]) >
                   12;
    }
    ASSERT_GT(inside, 0);
    EXPECT_GT(changed, inside / 2) << "the effect shows where the performer moved to";
    ExpectClean(instance);
}

}  // namespace

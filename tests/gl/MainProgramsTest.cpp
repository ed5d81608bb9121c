// The lean builds of the main program: a build without the studio relief, the
// motion reveal or the volume relief must draw exactly what the full build
// draws whenever its missing blocks are switched off, and the frame driver
// must pick the build that keeps every block switched on.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/glsl/EntryWrapper.glsl.h"
#include "effect/Tavlin.glsl.h"
#include "tests/support/GlslProbe.h"
#include "tests/support/InProcessPlugin.h"

namespace {

using glsltest::FloatTexture;
using glsltest::GlslProbe;
using glsltest::ProbeSource;

constexpr int kW = 96;
constexpr int kH = 54;

// Which blocks a look switches on, by the wrapper's own tests.
struct Look {
    const char* name;
    float studio, motionMode, motion, volume;
    bool StudioOn() const { return studio > 0.001f; }
    bool RevealOn() const { return motionMode > 0.5f && motion > 0.001f; }
    bool VolumeOn() const { return volume > 0.001f; }
};

const Look kLooks[] = {
    {"all off", 0.0f, 0.0f, 1.0f, 0.0f},
    {"studio", 0.7f, 0.0f, 1.0f, 0.0f},
    {"reveal", 0.0f, 1.0f, 0.6f, 0.0f},
    {"volume", 0.0f, 0.0f, 1.0f, 0.5f},
    {"all", 0.7f, 1.0f, 0.6f, 0.5f},
    {"all at their thresholds", 0.001f, 1.0f, 0.001f, 0.001f},
};

class MainBuilds : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(glsltest::UseProbeContext(&error)) << error;
        // A soft disc of subject with some luma, a colourful input, a gentle
        // body velocity and a reveal trail that rises across the frame.
        std::vector<float> field, picture, velocity, trail;
        for (int y = 0; y < 27; ++y)
            for (int x = 0; x < 48; ++x) {
                const float d = std::hypot((x - 24.0f) / 14.0f, (y - 13.0f) / 11.0f);
                const float m = std::min(1.0f, std::max(0.0f, (1.2f - d) * 2.5f));
                for (float v : {m, m * 0.9f, m * 0.8f, 0.4f * m}) field.push_back(v);
                for (float v : {x / 47.0f * m, y / 26.0f * m, 0.5f * m, m}) picture.push_back(v);
                for (float v : {0.05f * m, -0.03f * m, 0.0f, 0.0f}) velocity.push_back(v);
                for (float v : {x / 47.0f, 0.0f, 0.0f, 1.0f}) trail.push_back(v);
            }
        ASSERT_TRUE(mask.Create(48, 27, field));
        ASSERT_TRUE(input.Create(48, 27, picture));
        ASSERT_TRUE(phys.Create(48, 27, velocity));
        ASSERT_TRUE(reveal.Create(48, 27, trail));
    }

    // The build with the given blocks compiled in, drawn in the look.
    std::vector<float> Draw(bool studioBlock, bool revealBlock, bool volumeBlock, const Look& look) {
        ProbeSource source;
        source.make3D = studioBlock;
        source.reveal = revealBlock;
        source.volumeRelief = volumeBlock;
        source.effect = effect::kTavlin;
        source.code = framework::glsl::kEntryWrapper;
        GlslProbe probe;
        EXPECT_TRUE(probe.Build(source));
        const std::map<std::string, float> values = {
            {"Palette", 1},      {"Tile_Size", 0.08f},  {"Subdivide", 0.35f},    {"Border", 0.3f},
            {"Gap", 0.5f},       {"Dropout", 0.2f},     {"Image_Amount", 0.55f}, {"Shuffle", 0.2f},
            {"Drift", 0.6f},     {"Drift_Speed", 0.6f}, {"Drift_Angle", 180},    {"Volume_3D", look.volume},
            {"Inertia", 1},      {"time", 7.25f},       {"Studio_3D", look.studio},
            {"Motion_Mode", look.motionMode},           {"Motion", look.motion}};
        for (const auto& v : values) probe.Set(v.first.c_str(), v.second);
        probe.SetInputTexture(input);
        probe.SetMaskField(mask);
        probe.SetPhysField(phys);
        probe.BindTexture("revealField", GlslProbe::kRevealUnit, reveal.Id());
        return probe.Draw(kW, kH);
    }

    FloatTexture mask, input, phys, reveal;
};

TEST_F(MainBuilds, TheBuildWithTheLiveBlocksDrawsTheFullBuildsPicture) {
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name);
        const std::vector<float> full = Draw(true, true, true, look);
        ASSERT_EQ(full.size(), size_t(kW) * kH * 4);
        const bool studio = look.StudioOn(), reveal = look.RevealOn(), volume = look.VolumeOn();
        // Bit for bit: the float target keeps every difference.
        EXPECT_TRUE(Draw(studio, reveal, volume, look) == full);
        // Leaving out a block that is on changes the picture, so the
        // comparison above can tell.
        if (studio) {
            EXPECT_FALSE(Draw(false, reveal, volume, look) == full);
        }
        if (reveal) {
            EXPECT_FALSE(Draw(studio, false, volume, look) == full);
        }
        if (volume) {
            EXPECT_FALSE(Draw(studio, reveal, false, look) == full);
        }
    }
}

TEST(MainProgramChoice, TheFullBuildDrawsOnlyWhenEveryBlockIsOn) {
    host::HeadlessGL gl;
    ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
    host::PluginInstance instance(testing_support::InProcessLibrary(), 32, 18);
    ASSERT_TRUE(instance.IsValid());
    const auto image = testing_support::MakeImage(32, 18, [](float, float, float* c) {
        c[0] = c[1] = c[2] = 0.5f;
        c[3] = 1.0f;
    });
    host::InputTexture in;
    host::RenderTarget target;
    ASSERT_TRUE(in.Create(32, 18, image.data()));
    ASSERT_TRUE(target.Create(32, 18));
    framework::FXBase* fx = testing_support::Effect(instance);

    std::map<std::string, GLuint> drew;
    for (const Look& look : kLooks) {
        instance.SetParameter("Studio_3D", look.studio);
        instance.SetParameter("Motion_Mode", look.motionMode);
        instance.SetParameter("Motion", look.motion);
        instance.SetParameter("Volume_3D", look.volume);
        ASSERT_EQ(instance.Process(&in, target), FF_SUCCESS) << look.name;
        const GLuint program = fx->LastFrame().mainProgram;
        ASSERT_NE(program, 0u) << look.name;
        EXPECT_EQ(program == fx->GetMainProgramID(), look.StudioOn() && look.RevealOn() && look.VolumeOn())
            << look.name;
        drew[look.name] = program;
    }
    const std::set<GLuint> distinct = {drew["all off"], drew["studio"], drew["reveal"], drew["volume"], drew["all"]};
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_EQ(drew["all at their thresholds"], drew["all off"]);

    // A look seen before draws with the build made for it then.
    instance.SetParameter("Studio_3D", 0.0f);
    instance.SetParameter("Motion_Mode", 0.0f);
    instance.SetParameter("Volume_3D", 0.0f);
    ASSERT_EQ(instance.Process(&in, target), FF_SUCCESS);
    EXPECT_EQ(fx->LastFrame().mainProgram, drew["all off"]);
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
}

// The fragment cells come from the cell table while it fits in a texture; a
// grid too fine for it (the smallest tile on a very wide image) draws with a
// build that works the cells out per pixel, and the table is back as soon as
// the grid fits again.
TEST(MainProgramChoice, AGridTooFineForTheCellTableDrawsWithCellsWorkedOutPerPixel) {
    host::HeadlessGL gl;
    ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
    constexpr int kWide = 1200, kHigh = 100;
    host::PluginInstance instance(testing_support::InProcessLibrary(), kWide, kHigh);
    ASSERT_TRUE(instance.IsValid());
    const auto image = testing_support::MakeImage(kWide, kHigh, [](float, float, float* c) {
        c[0] = c[1] = c[2] = 0.5f;
        c[3] = 1.0f;
    });
    host::InputTexture in;
    host::RenderTarget target;
    ASSERT_TRUE(in.Create(kWide, kHigh, image.data()));
    ASSERT_TRUE(target.Create(kWide, kHigh));
    framework::FXBase* fx = testing_support::Effect(instance);
    // Every block on, so only the cells decide between the full build and another.
    instance.SetParameter("Studio_3D", 0.7f);
    instance.SetParameter("Motion_Mode", 1.0f);
    instance.SetParameter("Motion", 0.6f);
    instance.SetParameter("Volume_3D", 0.5f);

    for (const float tileSize : {0.1f, 0.02f, 0.1f}) {
        instance.SetParameter("Tile_Size", tileSize);
        ASSERT_EQ(instance.Process(&in, target), FF_SUCCESS) << tileSize;
        const GLuint program = fx->LastFrame().mainProgram;
        ASSERT_NE(program, 0u);
        // Cells of 0.026 image heights fit (465 cells of four texels a row);
        // of 0.0052 a row would take 2311 cells, past the 8192 texels allowed.
        EXPECT_EQ(program == fx->GetMainProgramID(), tileSize > 0.05f) << tileSize;
    }
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
}

}  // namespace

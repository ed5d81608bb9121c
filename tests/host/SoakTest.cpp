// A short soak as a live host runs one: several instances on two contexts,
// drawn in turns with changing parameters, one of them replaced half-way
// (a clip swapped on a layer). Every call keeps the host's GL contract and
// every frame replaces the host's picture; at the end each context holds
// only what the host made on it.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/DiscFrame.h"
#include "host/GLObjectCensus.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

// Wide viewports keep the analysis fields (480 texels wide) short and the
// frames fast on a software rasteriser.
constexpr uint32_t kWidth = 64, kHeight = 4;

struct Layer {
    host::HeadlessGL gl;
    host::InputTexture input;
    host::RenderTarget target;
    host::GLObjectCensus baseline;
    std::vector<std::unique_ptr<host::PluginInstance>> instances;

    ~Layer() {
        if (!gl.MakeCurrent()) return;
        instances.clear();
        input.Release();
        target.Release();
    }
};

double ShareWritten(const std::vector<uint8_t>& rgba) {
    size_t written = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] != 1 || rgba[i + 1] != 2 || rgba[i + 2] != 3 || rgba[i + 3] != 4) ++written;
    return static_cast<double>(written) / static_cast<double>(rgba.size() / 4);
}

void ExpectClean(const host::PluginInstance& instance, const std::string& what) {
    EXPECT_TRUE(instance.Violations().empty()) << what << ": " << ::testing::PrintToString(instance.Violations());
    EXPECT_TRUE(instance.HostProblems().empty()) << what << ": " << ::testing::PrintToString(instance.HostProblems());
}

TEST(SoakTest, InstancesOnTwoContextsKeepDrawingAndCleanUp) {
    HOSTTEST_REQUIRE_PLUGIN();
    std::array<Layer, 2> layers;
    for (Layer& layer : layers) {
        ASSERT_TRUE(layer.gl.Create(4, 1)) << layer.gl.Error();
        ASSERT_TRUE(layer.input.Create(kWidth, kHeight, host::DiscFrame(kWidth, kHeight, 0.5 * kWidth / kHeight, 0.5, 0.4).data()));
        ASSERT_TRUE(layer.target.Create(kWidth, kHeight));
        layer.baseline = host::GLObjectCensus::Take();
        for (int i = 0; i < 2; ++i) {
            layer.instances.push_back(std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight));
            ASSERT_TRUE(layer.instances.back()->IsValid());
        }
    }
    // Each instance walks its own sequence of looks: palette, render scale,
    // motion mode, debris material.
    const std::vector<std::vector<std::pair<const char*, float>>> looks = {
        {{"Palette", 2}, {"Render_Scale", 1}},
        {{"Palette", 4}, {"Render_Scale", 3}, {"Studio_3D", 1}},
        {{"Motion_Mode", 1}, {"Motion", 1}},
        {{"Motion_Mode", 0}, {"Material", 3}, {"Debris", 1}},
    };
    constexpr int kRounds = 8;
    double hostTime = 20.0;
    for (int round = 0; round < kRounds; ++round) {
        hostTime += 1.0 / 60.0;
        for (size_t l = 0; l < layers.size(); ++l) {
            Layer& layer = layers[l];
            ASSERT_TRUE(layer.gl.MakeCurrent());
            if (round == kRounds / 2 && l == 0) {
                layer.instances.front() = std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight);
                ASSERT_TRUE(layer.instances.front()->IsValid());
            }
            for (size_t i = 0; i < layer.instances.size(); ++i) {
                host::PluginInstance& instance = *layer.instances[i];
                const std::string what =
                    "layer " + std::to_string(l) + " instance " + std::to_string(i) + " round " + std::to_string(round);
                for (const auto& [name, value] : looks[(round + i + 2 * l) % looks.size()])
                    ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS) << what << " " << name;
                instance.SetTime(hostTime);
                layer.target.Clear(1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f);
                ASSERT_EQ(instance.Process(&layer.input, layer.target), FF_SUCCESS) << what;
                EXPECT_GT(ShareWritten(layer.target.ReadBack()), 0.99) << what;
                ExpectClean(instance, what);
                instance.ClearViolations();
            }
        }
    }
    for (size_t l = 0; l < layers.size(); ++l) {
        Layer& layer = layers[l];
        ASSERT_TRUE(layer.gl.MakeCurrent());
        for (auto& instance : layer.instances) {
            EXPECT_EQ(instance->DeInstantiate(), FF_SUCCESS);
            ExpectClean(*instance, "release on layer " + std::to_string(l));
        }
        EXPECT_TRUE(host::GLObjectCensus::Take().DifferencesFrom(layer.baseline).empty())
            << "layer " << l << ": "
            << ::testing::PrintToString(host::GLObjectCensus::Take().DifferencesFrom(layer.baseline));
    }
}

}  // namespace

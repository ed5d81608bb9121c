// Debris as part of whole frames through plugMain: when the debris section
// runs, what it leaves alone when it does not, and every material drawing
// within the host contract.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/InProcessPlugin.h"

using testing_support::Effect;
using testing_support::InProcessLibrary;
using testing_support::MakeImage;

namespace {

// Drives a plugin instance through whole host frames in a headless GL context and checks the
// debris section from both sides. The fixture's SetUp builds the context, the instance, one input
// image and one target, and Frame advances the clock and processes that input once. The tests set
// parameters, call Frame, then read the effect's last-frame record, the debris system's counters
// or the target's pixels. Host contract violations collect on the instance and are checked at the
// end.
constexpr int kW = 48;
constexpr int kH = 27;

class DebrisFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The context comes first because the instance and both textures need it. A fatal failure
        // here makes gtest skip the test body.
        ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
        instance = std::make_unique<host::PluginInstance>(InProcessLibrary(), kW, kH);
        ASSERT_TRUE(instance->IsValid());
        const auto image = MakeImage(kW, kH, [](float u, float v, float* c) {
            // Scaling by 48/27 measures dx in frame heights, so the opaque area is a round disc of
            // radius 0.3 (0.09 squared). The product is float from the left, so kW / kH never
            // divides as integers.
            const float dx = (u - 0.5f) * kW / kH, dy = v - 0.5f;
            c[0] = 0.7f, c[1] = 0.5f, c[2] = 0.3f;
            c[3] = dx * dx + dy * dy < 0.09f ? 1.0f : 0.0f;
        });
        input.Create(kW, kH, image.data());
        target.Create(kW, kH);
    }
    // A failed ASSERT returns only from this helper; the calling test carries on.
    void Frame() {
        instance->SetTime(time += 1.0 / 30.0);
        ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
    }

    // Declared first so that it is destroyed last, after the members that hold GL objects.
    host::HeadlessGL gl;
    std::unique_ptr<host::PluginInstance> instance;
    host::InputTexture input;
    host::RenderTarget target;
    double time = 10.0;
};

TEST_F(DebrisFrame, RunsOnlyWithAMaterialAndAnAmountAndOtherwiseLeavesItsStateAlone) {
    instance->SetParameter("Render_Scale", 3.0f);
    struct Step {
        float material, amount;
        bool debris, scaled;
    } steps[] = {
        {0.0f, 0.35f, false, true},   // "None"
        {3.0f, 0.35f, true, false},   // "Solid": the debris composite replaces the blit
        {3.0f, 0.001f, false, true},  // amount at the threshold
        {0.4f, 1.0f, false, true},    // rounds to "None"
        {1.0f, 0.5f, true, false},    // "Auto"
        {14.0f, 0.5f, false, true},   // beyond the options: the setter stores "None"
    };
    const debris::DebrisSystem& d = Effect(*instance)->Debris();
    for (const Step& s : steps) {
        // One instance runs all steps, so each step compares with values taken just before its own
        // frame.
        const uint32_t counter = d.Counter();
        const float clock = d.Clock();
        const int set = d.CurrentSet();
        instance->SetParameter("Material", s.material);
        instance->SetParameter("Debris", s.amount);
        const bool expectDebris = s.debris;
        Frame();
        const framework::FXBase* fx = Effect(*instance);
        EXPECT_EQ(fx->LastFrame().debris, expectDebris) << s.material << " " << s.amount;
        EXPECT_EQ(fx->LastFrame().scaled, !expectDebris) << s.material << " " << s.amount;
        if (expectDebris) {
            EXPECT_EQ(d.Counter(), counter + 1);
            EXPECT_NEAR(d.Clock(), clock + fx->FrameDt(), 1e-5);
            EXPECT_NE(d.CurrentSet(), set);
            // The effect target has the render size, not the host's.
            EXPECT_EQ(d.EffectWidth(), kW / 2);
        } else {
            EXPECT_EQ(d.Counter(), counter);
            // Exact equality, unlike the tolerance above: a skipped frame must not touch the clock
            // at all.
            EXPECT_EQ(d.Clock(), clock);
            EXPECT_EQ(d.CurrentSet(), set);
        }
    }
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

TEST_F(DebrisFrame, EveryMaterialDrawsValidFramesWithinTheHostContract) {
    instance->SetParameter("Debris", 1.0f);
    for (int option = 2; option <= 11; ++option) {
        instance->SetParameter("Material", static_cast<float>(option));
        for (int i = 0; i < 3; ++i) Frame();
        ASSERT_TRUE(Effect(*instance)->LastFrame().debris) << option;
        const auto px = target.ReadBack();
        // Premultiplied output keeps each colour at or below alpha: (200, 100, 50, 180) would
        // fail. Only the third frame of each material is read.
        for (size_t i = 0; i < px.size(); i += 4)
            ASSERT_LE(std::max({px[i], px[i + 1], px[i + 2]}), px[i + 3]) << "material option " << option;
    }
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
    // Clean releases the debris resources with everything else.
    EXPECT_EQ(instance->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(instance->Violations().empty()) << ::testing::PrintToString(instance->Violations());
}

}  // namespace

// Whole frames through plugMain on a headless context, as a host drives
// them: what the frame driver allocates, shares and draws, and that the
// host's GL state comes back intact after every call.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "gl/ProgramCache.h"
#include "gl/SharedTargets.h"
#include "tests/support/InProcessPlugin.h"

using testing_support::Effect;
using testing_support::InProcessLibrary;
using testing_support::MakeImage;

namespace {

// Drives plugin instances through whole frames on a headless context and compares the frame
// driver's own records, the process-wide caches and the host's pixels with expected values. A test
// makes its instances with Instance, the input and framebuffer with HostObjects, sets parameters,
// time or viewport, and then calls Process. ExpectClean reads the contract violations noted for an
// instance, so it has to run while that instance object exists. Instances are locals of the test
// bodies and therefore go before the fixture's context does.
class FramePipeline : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.Create(4, 5)) << gl.Error(); }

    // The size is the viewport announced to the instance, which need not match the framebuffer it
    // later draws into. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    std::unique_ptr<host::PluginInstance> Instance(uint32_t w, uint32_t h) {
        auto instance = std::make_unique<host::PluginInstance>(InProcessLibrary(), w, h);
        EXPECT_TRUE(instance->IsValid());
        return instance;
    }

    // An opaque subject over the whole frame, evenly grey (luma 0.5).
    static std::vector<uint8_t> Opaque(int w, int h) {
        return MakeImage(w, h, [](float, float, float* c) { c[0] = c[1] = c[2] = 0.5f, c[3] = 1.0f; });
    }

    // The host's input (an opaque grey subject) and framebuffer, both w x h.
    void HostObjects(int w, int h) {
        // A failed ASSERT here leaves only this helper; the calling test would carry on.
        const auto image = Opaque(w, h);
        ASSERT_TRUE(input.Create(w, h, image.data()));
        ASSERT_TRUE(target.Create(w, h));
    }

    void ExpectClean(const host::PluginInstance& instance) {
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    }

    // Declared first so that it is destroyed last: the input and target release their GL objects
    // while the context is still there.
    host::HeadlessGL gl;
    host::InputTexture input;
    host::RenderTarget target;
};

TEST_F(FramePipeline, InstancesOnOneContextShareProgramsAndOthersDoNot) {
    // The cache is one object for the whole process, so the test compares counts with this
    // starting value instead of assuming it is empty.
    const size_t before = gl::ProgramCache::Instance().EntryCount();
    auto first = Instance(64, 36);
    const size_t withOne = gl::ProgramCache::Instance().EntryCount();
    EXPECT_GT(withOne, before);
    auto second = Instance(64, 36);
    EXPECT_EQ(gl::ProgramCache::Instance().EntryCount(), withOne);
    const GLuint program = Effect(*first)->GetMainProgramID();
    EXPECT_EQ(Effect(*second)->GetMainProgramID(), program);

    // The second instance still uses the program, so losing the first must neither delete it nor
    // drop its entry.
    first.reset();
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(gl::ProgramCache::Instance().EntryCount(), withOne);

    // Creating the second context also makes it current, so the next instance builds its programs
    // there; the count must rise although the same programs already exist in the first context.
    host::HeadlessGL other;
    ASSERT_TRUE(other.Create(4, 5));
    {
        // The block ends the instance before its context is destroyed.
        auto elsewhere = Instance(64, 36);
        EXPECT_GT(gl::ProgramCache::Instance().EntryCount(), withOne);
    }
    other.Destroy();
    // The first context has to be current again, or the clean-up of the second instance and
    // glIsProgram would have no context to work on.
    ASSERT_TRUE(gl.MakeCurrent());
    EXPECT_EQ(gl::ProgramCache::Instance().EntryCount(), withOne);

    second.reset();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(gl::ProgramCache::Instance().EntryCount(), before);
}

TEST_F(FramePipeline, ScaledInstancesShareOneTargetPerSize) {
    const int w = 48, h = 32;
    HostObjects(w, h);
    const size_t before = gl::SharedTargetCount();

    auto a = Instance(w, h);
    auto b = Instance(w, h);
    for (auto* inst : {a.get(), b.get()}) {
        inst->SetParameter("Render_Scale", 3.0f);
        ASSERT_EQ(inst->Process(&input, target), FF_SUCCESS);
        EXPECT_TRUE(Effect(*inst)->LastFrame().scaled);
    }
    // Two instances at 50% of 48 x 32 add one target, not two, and the shared entry counts both
    // users.
    EXPECT_EQ(gl::SharedTargetCount(), before + 1);
    EXPECT_EQ(Effect(*a)->ScaledTarget().entry, Effect(*b)->ScaledTarget().entry);
    EXPECT_EQ(Effect(*a)->ScaledTarget().entry->refCount, 2);
    EXPECT_EQ(Effect(*a)->ScaledTarget().Width(), 24);

    // A new size takes a new entry; the old one goes with its last user.
    b->SetParameter("Render_Scale", 2.0f);
    ASSERT_EQ(b->Process(&input, target), FF_SUCCESS);
    // Option 2 renders at 75%: 48 becomes 36. Instance a still holds the 24-wide target, so two
    // entries exist until it is reset.
    EXPECT_EQ(Effect(*b)->ScaledTarget().Width(), 36);
    EXPECT_EQ(gl::SharedTargetCount(), before + 2);
    a.reset();
    EXPECT_EQ(gl::SharedTargetCount(), before + 1);
    b.reset();
    EXPECT_EQ(gl::SharedTargetCount(), before);
}

TEST_F(FramePipeline, FieldSizeFollowsTheAnnouncedViewportAndRenderScaleTheHostViewport) {
    auto instance = Instance(1920, 1080);
    const int w = 40, h = 20;
    HostObjects(w, h);

    // The field is 480 wide and its height follows the announced shape: 480 * 1920 / 1080 gives
    // 853. A viewport of 0 x 0 counts as square and gives 480, while 4000 x 100 would give 12 and
    // is raised to 16. The render size comes from the 40 x 20 target instead, again with a height
    // of at least 16: half of 20 is 10, three quarters is 15, and both become 16.
    struct Case {
        uint32_t announcedW, announcedH;
        float scaleOption;
        int fieldH;
        bool scaled;
        int renderW, renderH;
    } cases[] = {
        {1920, 1080, 0, 270, false, 40, 20}, {1080, 1920, 3, 853, true, 20, 16},
        {0, 0, 1, 480, false, 40, 20},       {4000, 100, 2, 16, true, 30, 16},
    };
    for (const Case& c : cases) {
        // This colour reads back as 64, 128, 191, 255 and marks pixels nobody drew. Clearing in
        // each round means the check after the loop covers the last case, which is a scaled one.
        target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
        instance->Resize(c.announcedW, c.announcedH);
        instance->SetParameter("Render_Scale", c.scaleOption);
        instance->SetTime(3.0);
        ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
        const framework::FXBase* fx = Effect(*instance);
        EXPECT_EQ(fx->Fields().Width(), 480);
        EXPECT_EQ(fx->Fields().Height(), c.fieldH) << c.announcedW << "x" << c.announcedH;
        EXPECT_EQ(fx->LastFrame().scaled, c.scaled);
        EXPECT_EQ(fx->LastFrame().renderWidth, c.renderW);
        EXPECT_EQ(fx->LastFrame().renderHeight, c.renderH);
        // Every reallocation restarts the frame step from "no earlier time".
        EXPECT_FLOAT_EQ(fx->FrameDt(), 1.0f / 60.0f);
    }
    // The scaled frame still replaces every pixel of the host viewport through the blit.
    const auto px = target.ReadBack();
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_FALSE(px[i] == 64 && px[i + 1] == 128 && px[i + 2] == 191 && px[i + 3] == 255) << "pixel " << i / 4;
    ExpectClean(*instance);
}

TEST_F(FramePipeline, AFieldNoTextureCanHoldFailsTheFrameAndTheNextOneRecovers) {
    auto instance = Instance(24, 16);
    HostObjects(24, 16);
    // An announced viewport 1 pixel wide and 2^32 - 1 high asks for a field
    // of 480 x 2^31 - 1 texels: no size may be worked out from it.
    instance->Resize(1, 4294967295u);
    EXPECT_EQ(instance->Process(&input, target), FF_FAIL);
    // A failed frame has to restore the host's state just as a successful one does.
    ExpectClean(*instance);
    instance->Resize(24, 16);
    EXPECT_EQ(instance->Process(&input, target), FF_SUCCESS);
    // 480 * 16 / 24 = 320, so nothing of the refused size is left over.
    EXPECT_EQ(Effect(*instance)->Fields().Height(), 320);
    ExpectClean(*instance);
}

TEST_F(FramePipeline, BeatClockCountsBarsFromTheHostsPhase) {
    auto instance = Instance(32, 18);
    HostObjects(32, 18);
    // The fall from 0.95 to 0.03 is a new bar, so the clock goes on to 1.03. The fall from 0.4 to
    // 0.1 is too small for that: the bar count stays at 1 and the clock steps back to 1.1.
    const float phases[] = {0.2f, 0.6f, 0.95f, 0.03f, 0.4f, 0.1f};
    const float clocks[] = {0.2f, 0.6f, 0.95f, 1.03f, 1.4f, 1.1f};
    for (int i = 0; i < 6; ++i) {
        instance->SetBeatInfo(120.0f, phases[i]);
        ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
        EXPECT_FLOAT_EQ(Effect(*instance)->BeatClock(), clocks[i]) << i;
    }
}

TEST_F(FramePipeline, RefusesUnusableInputWithoutTouchingTheHost) {
    auto instance = Instance(24, 16);
    HostObjects(24, 16);

    // Builds the call record by hand so that counts and textures a normal host would not send can
    // reach the plugin. A null texture leaves the whole input array null.
    auto process = [&](uint32_t count, FFGLTextureStruct* texture) {
        target.Clear(0.25f, 0.5f, 0.75f, 1.0f);
        FFGLTextureStruct* inputs[1] = {texture};
        ProcessOpenGLStruct record{count, texture ? inputs : nullptr, target.Framebuffer()};
        target.Bind();
        glViewport(0, 0, 24, 16);
        const FFResult r = instance->Process(record);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    };
    FFGLTextureStruct valid = input.Description();
    FFGLTextureStruct zeroSize = valid;
    zeroSize.Width = 0;
    FFGLTextureStruct noName = valid;
    noName.Handle = 0;
    // Claims a texture of 8 x 4 that holds an image of 24 x 16. This is the one odd record
    // expected to draw rather than fail.
    FFGLTextureStruct smallHardware = valid;
    smallHardware.HardwareWidth = 8;
    smallHardware.HardwareHeight = 4;

    struct Case {
        const char* what;
        uint32_t count;
        FFGLTextureStruct* texture;
        FFResult expected;
    } cases[] = {
        {"no input", 0, nullptr, FF_FAIL},
        {"null texture pointer", 1, nullptr, FF_FAIL},
        {"size 0", 1, &zeroSize, FF_FAIL},
        {"texture name 0", 1, &noName, FF_FAIL},
        {"hardware smaller than the image", 1, &smallHardware, FF_SUCCESS},
        {"valid", 1, &valid, FF_SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process(c.count, c.texture), c.expected) << c.what;
        // Only refused frames must leave the clear colour; red 64 and blue 191 of the first pixel
        // stand for the whole framebuffer.
        if (c.expected == FF_FAIL) {
            const auto px = target.ReadBack();
            EXPECT_EQ(px[0], 64) << c.what << ": the host framebuffer was drawn over";
            EXPECT_EQ(px[2], 191) << c.what;
        }
    }
    ExpectClean(*instance);
}

TEST_F(FramePipeline, OddViewportsAndManyInstancesKeepTheContract) {
    HostObjects(20, 10);
    host::RenderTarget& small = target;
    std::vector<std::unique_ptr<host::PluginInstance>> instances;
    for (int i = 0; i < 6; ++i) instances.push_back(Instance(20, 10));
    for (size_t i = 0; i < instances.size(); ++i) {
        auto& inst = *instances[i];
        // Six instances take the scale options 0, 1, 2, 3, 0, 1 and alternate between coarse and
        // fine tiles, all on one context.
        inst.SetParameter("Render_Scale", static_cast<float>(i % 4));
        inst.SetParameter("Tile_Size", i % 2 ? 0.4f : 0.02f);
        // Not-a-number is refused when it is set, and the frame below must still succeed after the
        // refusal.
        EXPECT_EQ(inst.SetParameter("Inertia", NAN), FF_FAIL);
        EXPECT_EQ(inst.SetParameter("Dropout", 50.0f), FF_SUCCESS);  // out of range values are kept
        EXPECT_EQ(inst.Process(&input, small), FF_SUCCESS);
        ExpectClean(inst);
    }
    // A viewport of 0 x 0: nothing to draw into, still no error.
    host::PluginInstance zero(InProcessLibrary(), 0, 0);
    ASSERT_TRUE(zero.IsValid());
    FFGLTextureStruct* inputs[1] = {input.Record()};
    ProcessOpenGLStruct record{1, inputs, small.Framebuffer()};
    small.Bind();
    // Set after Bind, so that 0 x 0 is the viewport in force when the frame starts.
    glViewport(0, 0, 0, 0);
    EXPECT_EQ(zero.Process(record), FF_SUCCESS);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ExpectClean(zero);
    // The instances are cleaned up one after another while the others still exist, so releasing
    // shared objects must not disturb the rest. The wrapper outlives DeInstantiate, which lets its
    // violations be read afterwards.
    for (auto& inst : instances) {
        EXPECT_EQ(inst->DeInstantiate(), FF_SUCCESS);
        ExpectClean(*inst);
    }
}

TEST_F(FramePipeline, CleanTwiceAndReinitialiseStartAgain) {
    auto instance = Instance(32, 18);
    HostObjects(32, 18);
    // DeInitGL and InitGL are called on the effect itself, so the pointer stays valid throughout:
    // the instance is never destroyed in between.
    framework::FXBase* fx = Effect(*instance);
    instance->SetTime(1.0);
    ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
    ASSERT_EQ(fx->Fields().Height(), 270);

    // The host takes the context away and gives it back, as when it moves an instance.
    EXPECT_EQ(fx->DeInitGL(), FF_SUCCESS);
    // The second clean-up finds everything released already and must still report success.
    EXPECT_EQ(fx->DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(fx->Fields().Height(), 0);
    EXPECT_EQ(fx->GetMainProgramID(), 0u);
    FFGLViewportStruct vp{0, 0, 32, 18};
    ASSERT_EQ(fx->InitGL(&vp), FF_SUCCESS);
    instance->SetTime(2.0);
    ASSERT_EQ(instance->Process(&input, target), FF_SUCCESS);
    EXPECT_EQ(fx->Fields().Height(), 270);
    EXPECT_DOUBLE_EQ(fx->LastPhysTime(), 2.0);
    // The frames are 1 s apart, yet the step is the default 1/60 s, because the clean-up also
    // forgot the earlier time.
    EXPECT_FLOAT_EQ(fx->FrameDt(), 1.0f / 60.0f);
    ExpectClean(*instance);
}

}  // namespace

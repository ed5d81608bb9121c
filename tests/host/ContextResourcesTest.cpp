// A live host creates and destroys instances as clips change and moves them
// between its contexts. The GL objects the plugin makes on a context (its
// programs, shared offscreen targets, per-instance targets and quads) must
// go with the last instance on that context, and only then.
#include <GL/glew.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// One host context with the textures it draws with.
struct HostContext {
    host::HeadlessGL gl;
    host::InputTexture input;
    host::RenderTarget target;
    host::GLObjectCensus baseline;

    // The host's textures belong to this context: delete them there.
    ~HostContext() {
        if (gl.MakeCurrent()) {
            input.Release();
            target.Release();
        }
    }

    bool Create() {
        if (!gl.Create(4, 5)) return false;
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
        if (!input.Create(kWidth, kHeight, pixels.data()) || !target.Create(kWidth, kHeight)) return false;
        baseline = host::GLObjectCensus::Take();
        return true;
    }
};

// Frames on every path that makes GL objects lazily: the half-size blit
// (a shared target), the motion reveal and the debris (a second shared slot).
void DrawEveryPath(host::PluginInstance& instance, HostContext& ctx) {
    const std::vector<std::vector<std::pair<const char*, float>>> settings = {
        {{"Render_Scale", 3.0f}},
        {{"Render_Scale", 1.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}},
        {{"Motion_Mode", 0.0f}, {"Material", 9.0f}, {"Debris", 1.0f}},
    };
    double t = 3.0;
    for (const auto& setting : settings) {
        for (const auto& [name, value] : setting) ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS) << name;
        t += 1.0 / 60.0;
        instance.SetTime(t);
        ASSERT_EQ(instance.Process(&ctx.input, ctx.target), FF_SUCCESS);
    }
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
}

std::vector<std::string> Leftovers(const HostContext& ctx) {
    EXPECT_TRUE(ctx.gl.MakeCurrent());
    return host::GLObjectCensus::Take().DifferencesFrom(ctx.baseline);
}

class ContextResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOSTTEST_REQUIRE_PLUGIN();
        for (auto* ctx : {&a, &b}) ASSERT_TRUE(ctx->Create()) << "no headless GL context: " << ctx->gl.Error();
    }
    HostContext a, b;
};

TEST_F(ContextResourcesTest, CensusCountsWhatIsMadeAndDeleted) {
    ASSERT_TRUE(a.gl.MakeCurrent());
    const host::GLObjectCensus before = host::GLObjectCensus::Take();
    EXPECT_EQ(before.Count(host::GLObjectKind::Texture), 2u) << "the host's input and target textures";
    EXPECT_EQ(before.Count(host::GLObjectKind::Framebuffer), 1u);
    GLuint texture = 0, program = glCreateProgram();
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    const host::GLObjectCensus during = host::GLObjectCensus::Take();
    EXPECT_EQ(during.DifferencesFrom(before),
              (std::vector<std::string>{"textures: 2 -> 3", "programs: 0 -> 1"}));
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    EXPECT_TRUE(host::GLObjectCensus::Take().DifferencesFrom(before).empty());
}

TEST_F(ContextResourcesTest, ObjectsOfAContextGoWithItsLastInstance) {
    ASSERT_TRUE(a.gl.MakeCurrent());
    auto a1 = std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight);
    auto a2 = std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight);
    ASSERT_TRUE(a1->IsValid() && a2->IsValid());
    DrawEveryPath(*a1, a);
    DrawEveryPath(*a2, a);

    ASSERT_TRUE(b.gl.MakeCurrent());
    auto b1 = std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight);
    ASSERT_TRUE(b1->IsValid());
    DrawEveryPath(*b1, b);

    // The first instance on a goes: what a2 shares with it stays usable.
    ASSERT_TRUE(a.gl.MakeCurrent());
    EXPECT_EQ(a1->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(a1->Violations().empty()) << ::testing::PrintToString(a1->Violations());
    EXPECT_FALSE(Leftovers(a).empty()) << "a2 still holds its objects";
    DrawEveryPath(*a2, a);

    // The last instance on a goes: nothing of the plugin is left there, and
    // b, which still has its instance, is untouched.
    EXPECT_EQ(a2->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(a2->Violations().empty()) << ::testing::PrintToString(a2->Violations());
    EXPECT_EQ(Leftovers(a), std::vector<std::string>{});
    ASSERT_TRUE(b.gl.MakeCurrent());
    DrawEveryPath(*b1, b);

    // b's instance moves to a, as a host moving a layer to another output:
    // released on b, made again on a.
    EXPECT_EQ(b1->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(b1->Violations().empty()) << ::testing::PrintToString(b1->Violations());
    EXPECT_EQ(Leftovers(b), std::vector<std::string>{});
    ASSERT_TRUE(a.gl.MakeCurrent());
    auto moved = std::make_unique<host::PluginInstance>(Plugin(), kWidth, kHeight);
    ASSERT_TRUE(moved->IsValid());
    DrawEveryPath(*moved, a);
    EXPECT_EQ(moved->DeInstantiate(), FF_SUCCESS);
    EXPECT_TRUE(moved->Violations().empty()) << ::testing::PrintToString(moved->Violations());
    EXPECT_EQ(Leftovers(a), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(b), std::vector<std::string>{});
}

}  // namespace

// A host that has just released a clip may still name its texture in the
// next frame. A name that is no texture must be refused (the failure value)
// without a GL error in the host's context or a change to its picture; the
// next frame with a real texture is drawn as usual.
#include <GL/glew.h>

#include <vector>

#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

class StaleInputTextureTest : public hosttest::GLSuite {};

TEST_F(StaleInputTextureTest, NamesThatAreNoTextureAreRefusedWithoutAGLError) {
    HOSTTEST_REQUIRE_PLUGIN();
    constexpr uint32_t w = 64, h = 4;
    host::PluginInstance instance(Plugin(), w, h);
    ASSERT_TRUE(instance.IsValid());
    host::InputTexture input;
    std::vector<uint8_t> pixels(w * h * 4, 200);
    ASSERT_TRUE(input.Create(w, h, pixels.data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));

    GLuint released = 0;
    glGenTextures(1, &released);
    glBindTexture(GL_TEXTURE_2D, released);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &released);
    const GLuint neverMade = 0x7FFF1234u;

    target.Clear(0.2f, 0.4f, 0.6f, 1.0f);
    const std::vector<uint8_t> hostPicture = target.ReadBack();
    for (GLuint name : {released, neverMade}) {
        SCOPED_TRACE(name);
        FFGLTextureStruct record = input.Description();
        record.Handle = name;
        FFGLTextureStruct* list[1] = {&record};
        ProcessOpenGLStruct process{1, list, target.Framebuffer()};
        target.Bind();
        EXPECT_EQ(instance.Process(process), FF_FAIL);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
        instance.ClearViolations();
    }
    EXPECT_TRUE(target.ReadBack() == hostPicture) << "a refused frame drew into the host's framebuffer";

    EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    EXPECT_TRUE(instance.HostProblems().empty()) << ::testing::PrintToString(instance.HostProblems());
}

}  // namespace

// The host library's GL side, checked without the plugin: the contract
// checker that every plugin call goes through, host textures and targets. On
// every system: a checker that saw nothing would pass every plugin.
#include <GL/glew.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/GLContract.h"
#include "host/HostGLObjects.h"
#include "host/LeftoverState.h"
#include "tests/host/HostTestSupport.h"

namespace {

// Matches the text anywhere inside a line, so an expectation may quote just the part it cares
// about. An empty list gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Puts a line break before each entry, so the list can follow a message directly; an empty list
// adds nothing to it.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n  " + l;
    return out;
}

class GLContractTest : public hosttest::GLSuite {};

TEST_F(GLContractTest, FreshContextIsInTheHostDefaultState) {
    const host::GLStateSnapshot s = host::GLStateSnapshot::Capture();
    EXPECT_TRUE(host::DescribeNonDefault(s).empty()) << Joined(host::DescribeNonDefault(s));
    // A floor rather than an exact count, since the number of units depends on the driver. The
    // next test takes size() - 1 as the last unit, which needs a non-empty list.
    EXPECT_GE(s.units.size(), 16u) << "every combined unit is recorded";
    EXPECT_TRUE(host::DrainGLErrors().empty()) << "taking a snapshot raises no GL error";
}

TEST_F(GLContractTest, SnapshotDifferencesNameEachChangedBinding) {
    const host::GLStateSnapshot before = host::GLStateSnapshot::Capture();
    GLuint texture = 0, buffer = 0;
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);
    // The last unit: a checker that looks only at the first few would miss it.
    const GLuint last = static_cast<GLuint>(before.units.size() - 1);
    // glBindTexture acts on the active unit, so the unit has to be chosen before the bind.
    glActiveTexture(GL_TEXTURE0 + last);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glViewport(1, 2, 30, 40);
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);

    const host::GLStateSnapshot after = host::GLStateSnapshot::Capture();
    EXPECT_EQ(after.activeTexture, static_cast<GLint>(GL_TEXTURE0 + last))
        << "capturing walks the units but restores the active one";
    const std::vector<std::string> diff = host::DescribeDifferences(before, after);
    const std::string t = std::to_string(texture);
    const std::string u = std::to_string(last);
    EXPECT_TRUE(Contains(diff, "texture unit " + u + " GL_TEXTURE_2D: 0 -> " + t)) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "GL_ACTIVE_TEXTURE: GL_TEXTURE0 -> GL_TEXTURE" + u)) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "GL_UNIFORM_BUFFER_BINDING: 0 -> " + std::to_string(buffer))) << Joined(diff);
    // The old width and height depend on the context's surface, so the line is checked in two
    // parts: the known origin here, the full new rectangle next.
    EXPECT_TRUE(Contains(diff, "GL_VIEWPORT: (0, 0, ")) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "-> (1, 2, 30, 40)")) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "GL_BLEND: off -> on")) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "GL_COLOR_WRITEMASK: rgba -> r-ba")) << Joined(diff);
    // Blending and the mask set without an index change draw buffers 1 to 7 too.
    EXPECT_TRUE(Contains(diff, "GL_BLEND[7]: off -> on")) << Joined(diff);
    EXPECT_TRUE(Contains(diff, "GL_COLOR_WRITEMASK[3]: rgba -> r-ba")) << Joined(diff);
    // Six lines come from texture, active unit, uniform buffer, viewport, blend and mask. Blend
    // and mask add one line for each of draw buffers 1 to 7, so 6 + 14 = 20. The exact count also
    // catches a line about something the test did not touch.
    EXPECT_EQ(diff.size(), 6u + 2 * 7) << Joined(diff);
    EXPECT_FALSE(host::DescribeNonDefault(after).empty());

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glViewport(before.viewport[0], before.viewport[1], before.viewport[2], before.viewport[3]);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // The last unit is still active here, so this clears the binding made above; after the switch
    // to unit 0 it would act on unit 0 instead.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteBuffers(1, &buffer);
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(host::DescribeDifferences(before, host::GLStateSnapshot::Capture()).empty());
}

// The host that leaves its own state: each thing it leaves is one the
// snapshot records and a difference names, and Reset takes it back; so a
// plugin that failed to hand back any one of them would be named.
TEST_F(GLContractTest, EveryThingALeftoverHostLeavesIsRecordedAndNamed) {
    host::LeftoverState leftover;
    ASSERT_TRUE(leftover.Create());
    ASSERT_TRUE(host::DrainGLErrors().empty());
    const host::GLStateSnapshot clean = host::GLStateSnapshot::Capture();
    // The floor keeps the loop below from passing on an empty or cut-down list.
    ASSERT_GE(leftover.Items().size(), 50u);
    for (const host::LeftoverState::Item& item : leftover.Items()) {
        item.leave();
        const std::vector<std::string> diff = host::DescribeDifferences(clean, host::GLStateSnapshot::Capture());
        // rfind with position 0 tests for a prefix, and the colon ends the name: an item called
        // GL_BLEND would match "GL_BLEND: off -> on" but not "GL_BLEND[7]: off -> on".
        EXPECT_TRUE(std::any_of(diff.begin(), diff.end(),
                                [&](const std::string& l) { return l.rfind(item.name + ":", 0) == 0; }))
            << item.name << " is not named:" << Joined(diff);
        // Each item is undone before the next is left, so a difference belongs to one item alone
        // and a failed undo is reported under its own name.
        item.takeBack();
        EXPECT_TRUE(host::DescribeDifferences(clean, host::GLStateSnapshot::Capture()).empty()) << item.name;
        EXPECT_TRUE(host::DrainGLErrors().empty()) << item.name;
    }

    leftover.Apply();
    const host::GLStateSnapshot left = host::GLStateSnapshot::Capture();
    // At least, not exactly: one item may change several recorded values, as enabling blending
    // without an index gives eight lines in the test above.
    EXPECT_GE(host::DescribeDifferences(clean, left).size(), leftover.Items().size())
        << "all of them at once:" << Joined(host::DescribeDifferences(clean, left));
    host::GLContractChecker checker;
    // Set before Begin, so that state already left at the start of a call is expected. Without it
    // such state goes to HostProblems, as the vertex array does in the next test.
    checker.SetHostLeavesState(true);
    checker.Begin("call between leftovers");
    checker.End();
    EXPECT_TRUE(checker.HostProblems().empty()) << Joined(checker.HostProblems());
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    leftover.Reset();
    EXPECT_TRUE(host::DescribeDifferences(clean, host::GLStateSnapshot::Capture()).empty());
    EXPECT_TRUE(host::DrainGLErrors().empty());
}

TEST_F(GLContractTest, CheckerBlamesTheCallForErrorsAndChangesAndTheHostForWhatCameBefore) {
    host::GLContractChecker checker;
    // Installed ahead of the faulty call, whose debug message has to be logged as it happens; the
    // result is checked further down, next to that message.
    const bool debug = host::GLDebugLog::Install();

    checker.Begin("clean call");
    checker.End();
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    EXPECT_TRUE(checker.HostProblems().empty()) << Joined(checker.HostProblems());

    GLuint vao = 0;
    // Reserving a name changes no binding, so this can stay outside the bracket; the bind inside
    // it is what End must notice.
    glGenVertexArrays(1, &vao);
    checker.Begin("faulty call");
    glBindVertexArray(vao);               // left bound
    glBindTexture(GL_TEXTURE_2D, 0xBEEF);  // never generated: GL_INVALID_OPERATION in a core context
    checker.End();
    const auto& v = checker.Violations();
    EXPECT_TRUE(Contains(v, "faulty call: GL_INVALID_OPERATION")) << Joined(v);
    EXPECT_TRUE(Contains(v, "faulty call: GL_VERTEX_ARRAY_BINDING: 0 -> " + std::to_string(vao))) << Joined(v);
    // A 4.5 context has debug output; its message text names the error.
    EXPECT_TRUE(debug);
    EXPECT_TRUE(Contains(v, "faulty call: debug error: ")) << Joined(v);
    EXPECT_TRUE(checker.HostProblems().empty()) << Joined(checker.HostProblems());

    // Left by the host itself: reported as the host's, not the call's.
    checker.Clear();
    // The vertex array is still bound from the faulty call. Begin finds it already there and End
    // finds it unchanged, so it counts against the host and not against this call.
    checker.Begin("next call");
    checker.End();
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    EXPECT_TRUE(Contains(checker.HostProblems(), "before next call: GL_VERTEX_ARRAY_BINDING"))
        << Joined(checker.HostProblems());

    checker.Clear();
    // Raised before Begin, so the error is already pending when the call starts. Begin has to take
    // it off, or End would read it and charge the call.
    glBindTexture(GL_TEXTURE_2D, 0xBEEF);
    checker.Begin("after host error");
    checker.End();
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    EXPECT_TRUE(Contains(checker.HostProblems(), "before after host error: pending GL_INVALID_OPERATION"))
        << Joined(checker.HostProblems());

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
}

TEST_F(GLContractTest, HostTexturesHoldTheirPixelsAndLeaveTheStateAlone) {
    const host::GLStateSnapshot before = host::GLStateSnapshot::Capture();
    const uint32_t w = 3, h = 2;
    std::vector<uint8_t> picture(w * h * 4);
    // The 24 bytes run from 10 to 33, so none equals the 0 expected outside the image or the 0xCC
    // that the read buffer starts with.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(10 + i);

    host::InputTexture input;
    ASSERT_TRUE(input.Create(w, h, picture.data(), 4, 4));
    EXPECT_EQ(input.Description().Width, w);
    EXPECT_EQ(input.Description().Height, h);
    EXPECT_EQ(input.Description().HardwareWidth, 4u);
    EXPECT_EQ(input.Description().HardwareHeight, 4u);
    EXPECT_EQ(input.Description().Handle, input.Handle());
    // Five columns do not fit a texture 4 wide. The refusal has to come before the pixels are
    // read, because picture holds 24 bytes and a 5 by 2 image would take 40.
    EXPECT_FALSE(input.Create(5, 2, picture.data(), 4, 4)) << "an image larger than its texture";
    ASSERT_TRUE(input.Create(w, h, picture.data(), 4, 4));

    // The image sits at the bottom left of the larger texture, the rest is clear.
    std::vector<uint8_t> texels(4 * 4 * 4, 0xCC);
    glBindTexture(GL_TEXTURE_2D, input.Handle());
    // Four RGBA texels make 16 bytes a row, a multiple of the default pack alignment of 4, so the
    // rows arrive without padding and fill the 64 bytes exactly.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                // Rows are 3 texels long in picture and 4 in texels. Texel (2,1), channel 0,
                // compares texels[24] with picture[20], which is 30; texel (3,1) lies outside the
                // image and must be 0.
                const uint8_t expected = (x < w && y < h) ? picture[(y * w + x) * 4 + c] : 0;
                ASSERT_EQ(texels[(y * 4 + x) * 4 + c], expected) << "texel " << x << "," << y << " channel " << c;
            }

    host::RenderTarget target;
    ASSERT_TRUE(target.Create(6, 4));
    EXPECT_NE(target.Framebuffer(), 0u);
    std::vector<uint8_t> cleared = target.ReadBack();
    // Asserted first, because all_of is true for an empty buffer.
    ASSERT_EQ(cleared.size(), 6u * 4u * 4u);
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint8_t b) { return b == 0; }));
    target.Clear(1.0f, 0.0f, 0.0f, 1.0f);
    std::vector<uint8_t> red = target.ReadBack();
    for (size_t i = 0; i < red.size(); i += 4) {
        ASSERT_EQ(red[i], 255);
        ASSERT_EQ(red[i + 1], 0);
        ASSERT_EQ(red[i + 3], 255);
    }

    // Both objects are still alive, so the comparison covers creating, clearing and reading back
    // without any help from their destructors.
    const host::GLStateSnapshot after = host::GLStateSnapshot::Capture();
    EXPECT_TRUE(host::DescribeDifferences(before, after).empty()) << Joined(host::DescribeDifferences(before, after));
    EXPECT_TRUE(host::DrainGLErrors().empty());
}

}  // namespace

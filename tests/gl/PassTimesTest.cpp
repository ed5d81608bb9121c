// Per-pass GPU timings on a headless context: the printed line, its rhythm,
// and that nothing touches GL while the timings are off.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/PassTimes.h"
#include "host/HeadlessGL.h"

namespace {

using diagnostics::PassTimerBegin;
using diagnostics::PassTimesCollect;
using diagnostics::PassTimesRecord;

const char* const kFormat =
    "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n";
const char* const kScan = "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf debris %lf";

// Captures printed lines in memory and gives the record a fresh start;
// restores standard error and the load-time enable state afterwards.
class PassTimesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        loadTimeEnabled = PassTimesRecord().enabled;
        ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
        while (glGetError() != GL_NO_ERROR) {
        }
        stream = open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
        diagnostics::SetPassTimesStreamForTesting(stream);
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        diagnostics::SetPassTimesStreamForTesting(nullptr);
        std::fclose(stream);
        std::free(buffer);
        diagnostics::ResetPassTimesForTesting(loadTimeEnabled);
    }

    std::string Output() {
        std::fflush(stream);
        return std::string(buffer, size);
    }

    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = Output();
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end + 1 - start));
            start = end + 1;
        }
        return lines;
    }

    // A frame as the render driver brackets it, with GPU work in "main".
    void Frame(const std::vector<int>& slots) {
        for (int slot : slots) {
            PassTimerBegin(slot);
            if (slot == 5) Work();
        }
        PassTimesCollect();
    }

    void Work() {
        if (!fbo) {
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 160, 90);
            glBindTexture(GL_TEXTURE_2D, 0);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 160, 90);
        for (int i = 0; i < 8; ++i) {
            glClearColor(0.1f * i, 0.2f, 0.3f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    bool loadTimeEnabled = false;
    host::HeadlessGL gl;
    std::FILE* stream = nullptr;
    char* buffer = nullptr;
    size_t size = 0;
    GLuint fbo = 0, tex = 0;
};

const std::vector<int> kAllSlots = {0, 1, 2, 3, 4, 5, 6, 7};

// The eight averages of a printed line; the line must be exactly what the
// format gives for them.
std::vector<double> Parse(const std::string& line) {
    std::vector<double> v(8, -1.0);
    const int n = std::sscanf(line.c_str(), kScan, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    EXPECT_EQ(n, 8) << line;
    char again[512];
    std::snprintf(again, sizeof again, kFormat, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    EXPECT_EQ(line, again);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(passes ms:( [a-z]+ \d+\.\d{3}){8}\n)"))) << line;
    return v;
}

TEST_F(PassTimesFixture, EnableStateComesFromTheEnvironmentAtLoad) {
    EXPECT_EQ(loadTimeEnabled, std::getenv("FX_PASS_TIMES") != nullptr);
}

TEST_F(PassTimesFixture, OffMeansNoQueryAndNoOutput) {
    diagnostics::ResetPassTimesForTesting(false);
    for (int frame = 0; frame < 60; ++frame) Frame(kAllSlots);
    EXPECT_EQ(Output(), "");
    EXPECT_FALSE(PassTimesRecord().queriesCreated);
    for (uint32_t q : PassTimesRecord().queries) EXPECT_EQ(q, 0u);
    // The context is fresh: any query object in it would be ours.
    for (GLuint name = 1; name <= 64; ++name) EXPECT_FALSE(glIsQuery(name)) << name;
    EXPECT_EQ(PassTimesRecord().frameCounter, 0);
}

TEST_F(PassTimesFixture, PrintsOneLineEveryThirtyCollections) {
    diagnostics::ResetPassTimesForTesting(true);
    for (int frame = 1; frame <= 29; ++frame) Frame(kAllSlots);
    EXPECT_EQ(Output(), "");
    ASSERT_TRUE(PassTimesRecord().queriesCreated);
    for (uint32_t q : PassTimesRecord().queries) EXPECT_TRUE(glIsQuery(q)) << q;

    Frame(kAllSlots);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<double> first = Parse(lines[0]);
    for (double v : first) EXPECT_GE(v, 0.0);
    EXPECT_GT(first[5], 0.0) << "the main span holds the frame's GPU work";

    for (int frame = 31; frame <= 89; ++frame) Frame(kAllSlots);
    lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    Parse(lines[1]);
    Frame(kAllSlots);
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_EQ(PassTimesRecord().frameCounter, 90);
    EXPECT_EQ(PassTimesRecord().openSlot, -1);
    // The names were made once and reused.
    for (uint32_t q : PassTimesRecord().queries) EXPECT_TRUE(glIsQuery(q)) << q;
}

TEST_F(PassTimesFixture, SlotsAFrameDoesNotReachContributeNothing) {
    diagnostics::ResetPassTimesForTesting(true);
    for (int frame = 0; frame < 30; ++frame) Frame(kAllSlots);
    // Then frames that stop after the fields span: the next line's other six
    // columns are exactly zero, the main span's work of the first line
    // included (the sums start again at every line).
    for (int frame = 0; frame < 30; ++frame) Frame({0, 1});
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GT(Parse(lines[0])[5], 0.0);
    const std::vector<double> v = Parse(lines[1]);
    for (int slot : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(v[slot], 0.0) << slot;
}

TEST_F(PassTimesFixture, UnfinishedFramesAndStraySlotsStayHarmless) {
    diagnostics::ResetPassTimesForTesting(true);
    // A frame that returns before collecting leaves its span open; the next
    // begin ends it rather than nesting two elapsed-time queries.
    PassTimerBegin(0);
    PassTimerBegin(1);
    EXPECT_EQ(PassTimesRecord().openSlot, 1);
    PassTimerBegin(-1);
    PassTimerBegin(8);
    EXPECT_EQ(PassTimesRecord().openSlot, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int frame = 0; frame < 30; ++frame) Frame(kAllSlots);
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(PassTimesRecord().openSlot, -1);
    for (bool p : PassTimesRecord().pending) EXPECT_FALSE(p);
}

}  // namespace

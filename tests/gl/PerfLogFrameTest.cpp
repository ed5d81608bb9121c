// The performance log while it measures: GPU timestamp queries on a headless
// context, lines written to real folders under /tmp, time driven by a fake
// clock so five-second windows take no waiting.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "ffgl/FFGLPluginInfo.h"
#include "host/HeadlessGL.h"
#include "tests/support/PerfLogFakes.h"

namespace {

using diagnostics::PerfFrameBegin;
using diagnostics::PerfFrameEnd;
using diagnostics::PerfStats;
using perftest::World;

namespace fs = std::filesystem;

class PerfLogFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Create(4, 5)) << gl.Error();
        ASSERT_TRUE(tmp.Ok());
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // One frame from begin to end of the fake clock, with a little GPU work
    // in between and the GPU drained afterwards so timestamps become
    // available by the next frame.
    void Frame(PerfStats& st, double begin, double end, int width = 160, int height = 90, float scale = 1.0f) {
        World::now = begin;
        PerfFrameBegin(st);
        Work();
        World::now = end;
        PerfFrameEnd(st, width, height, scale);
        glFinish();
    }

    // Frames every quarter second over [from, to), each 1/128 s long: exact
    // binary fractions, so window ends fall on frames without rounding doubt.
    void Run(std::vector<PerfStats*> instances, double from, double to) {
        for (double t = from; t < to; t += 0.25)
            for (PerfStats* st : instances) Frame(*st, t, t + 1.0 / 128);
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
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static std::string Name16() {
        const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
        std::string name = diagnostics::PluginNameField(info ? info->GetPluginInfo() : nullptr);
        return name + std::string(16 - name.size(), ' ');
    }

    perftest::Seams seams;
    perftest::TempDir tmp;
    host::HeadlessGL gl;
    GLuint fbo = 0, tex = 0;
};

// The time stamp is local wall-clock time when the line was written.
void ExpectCurrentTimeStamp(const std::string& line) {
    ASSERT_GE(line.size(), 19u);
    const std::string stamp = line.substr(0, 19);
    ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
    std::tm parsed{};
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &parsed), nullptr);
    parsed.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::time(nullptr), std::mktime(&parsed))), 5.0) << stamp;
}

TEST_F(PerfLogFrame, WritesOneExactLinePerWindow) {
    // FX_PERF with an empty value counts as set; no marker anywhere, so the
    // first candidate (documents + "VeyFX/") is used.
    World::environment["FX_PERF"] = "";
    World::documents = tmp.Path() + "/docs";
    const std::string folder = tmp.MakeDir("docs/VeyFX") + "/";
    const std::string log = folder + "perf.log";

    // The first frame starts the window at 100; ending at 105 it writes the
    // first line before any GPU result could have been read.
    PerfStats st;
    Frame(st, 100.0, 105.0, 640, 360, 0.5f);
    EXPECT_TRUE(st.active);
    EXPECT_EQ(st.logFolder, folder);
    std::vector<std::string> lines = perftest::Lines(perftest::ReadFile(log));
    ASSERT_EQ(lines.size(), 1u);
    ExpectCurrentTimeStamp(lines[0]);
    EXPECT_EQ(lines[0].substr(19), "  " + Name16() +
                                       "    640x360   scale  50%    0.2 fps  gpu  -1.00 ms (max   0.00)  "
                                       "cpu 5000.00 ms (max 5000.00)\n");

    // Second window, from 105: 40 frames of 5 ms, the last ending at
    // 110.005. GPU results arrive a frame late and are averaged.
    for (int k = 1; k <= 40; ++k) {
        const double t = 105.0 + 0.125 * k;
        Frame(st, t, t + 0.005, 1920, 1080, 1.0f);
        if (k < 40) {
            EXPECT_EQ(perftest::Lines(perftest::ReadFile(log)).size(), 1u) << k;
        }
    }
    lines = perftest::Lines(perftest::ReadFile(log));
    ASSERT_EQ(lines.size(), 2u);
    ExpectCurrentTimeStamp(lines[1]);
    std::smatch gpu;
    const std::string rest = lines[1].substr(19);
    ASSERT_TRUE(std::regex_search(rest, gpu, std::regex(R"(gpu +([-0-9.]+) ms \(max +([0-9.]+)\))")));
    const double average = std::stod(gpu[1]), maximum = std::stod(gpu[2]);
    EXPECT_GT(average, 0.0);
    EXPECT_GE(maximum, average);
    EXPECT_EQ(gpu.prefix().str(), "  " + Name16() + "   1920x1080  scale 100%    8.0 fps  ");
    EXPECT_EQ(gpu.suffix().str(), "  cpu  5.00 ms (max  5.00)\n");
    // The window restarted at the line.
    EXPECT_EQ(st.frameCount, 0);
    EXPECT_EQ(st.gpuCount, 0);
    EXPECT_DOUBLE_EQ(st.windowStart, 110.005);
}

TEST_F(PerfLogFrame, EachInstanceWritesItsOwnLineEveryFiveSeconds) {
    World::environment["FX_PERF"] = "1";
    World::documents = tmp.Path() + "/docs";
    const std::string log = tmp.MakeDir("docs/VeyFX") + "/perf.log";
    PerfStats a, b;
    Run({&a, &b}, 100.0, 112.5);
    // Windows close at the frames ending at 105 + 1/128 and 110 + 1/128.
    EXPECT_EQ(perftest::Lines(perftest::ReadFile(log)).size(), 4u);
    // The frames from 110.25 on are in the open window.
    EXPECT_EQ(a.frameCount, 9);
    EXPECT_EQ(b.frameCount, 9);
}

struct MarkerCase {
    const char* description;
    std::vector<const char*> fileMarkers;  // folders a, b, c holding a "perf_on" file
    std::vector<const char*> dirMarkers;   // ... or a "perf_on" directory
    bool fxPerf;
    const char* expectedLogFolder;         // null: nothing written
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.description; }

class PerfLogMarkers : public PerfLogFrame, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(PerfLogMarkers, ChooseTheFolder) {
    const MarkerCase& c = GetParam();
    SCOPED_TRACE(c.description);
    // Candidates in order: a (documents), b (OneDrive), c (USERPROFILE).
    World::documents = tmp.Path() + "/a";
    World::environment["OneDrive"] = tmp.Path() + "/b";
    World::environment["USERPROFILE"] = tmp.Path() + "/c";
    auto folderOf = [&](const std::string& n) {
        return n == "a" ? tmp.Path() + "/a/VeyFX/" : tmp.Path() + "/" + n + "/Documents/VeyFX/";
    };
    // a exists only when it holds a marker or is meant to receive the log;
    // b and c always exist.
    for (const char* n : {"b", "c"}) fs::create_directories(folderOf(n));
    for (const char* n : c.fileMarkers) {
        fs::create_directories(folderOf(n));
        perftest::WriteFile(folderOf(n) + "perf_on");
    }
    for (const char* n : c.dirMarkers) fs::create_directories(folderOf(n) + "perf_on");
    if (c.expectedLogFolder && std::string(c.expectedLogFolder) == "a") fs::create_directories(folderOf("a"));
    if (c.fxPerf) World::environment["FX_PERF"] = "yes";
    const bool aExisted = fs::exists(tmp.Path() + "/a");

    PerfStats st;
    Run({&st}, 100.0, 106.0);
    const std::vector<std::string> logs = perftest::FindLogs(tmp.Path());
    if (c.expectedLogFolder) {
        ASSERT_EQ(logs, std::vector<std::string>{folderOf(c.expectedLogFolder) + "perf.log"});
        EXPECT_EQ(perftest::Lines(perftest::ReadFile(logs[0])).size(), 1u);
    } else {
        EXPECT_TRUE(logs.empty());
    }
    // No folder is ever made by the log.
    EXPECT_EQ(fs::exists(tmp.Path() + "/a"), aExisted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerfLogMarkers,
    ::testing::Values(MarkerCase{"two markers: the earlier folder wins", {"c", "b"}, {}, false, "b"},
                      MarkerCase{"a marker directory counts", {}, {"c"}, false, "c"},
                      MarkerCase{"a marker beats FX_PERF's first folder", {}, {"c"}, true, "c"},
                      MarkerCase{"FX_PERF alone: first candidate", {}, {}, true, "a"},
                      MarkerCase{"FX_PERF alone, first candidate missing: nothing", {}, {}, true, nullptr},
                      MarkerCase{"neither: nothing", {}, {}, false, nullptr}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(PerfLogFrame, MarkerSwitchesLoggingOnAndOffWhileRunning) {
    World::documents = tmp.Path() + "/docs";
    const std::string folder = tmp.MakeDir("docs/VeyFX") + "/";
    PerfStats st;
    Run({&st}, 100.0, 101.0);
    EXPECT_FALSE(st.active);

    // Created at 101: the check at 103 (instance and scan both due) sees it.
    perftest::WriteFile(folder + "perf_on");
    Run({&st}, 101.0, 103.0);
    EXPECT_FALSE(st.active);
    Run({&st}, 103.0, 103.25);
    EXPECT_TRUE(st.active);
    EXPECT_EQ(st.windowStart, 103.0);

    // First line at 108; deleted at 108.5, off again at the check at 109.
    Run({&st}, 103.25, 108.5);
    EXPECT_EQ(perftest::Lines(perftest::ReadFile(folder + "perf.log")).size(), 1u);
    fs::remove(folder + "perf_on");
    Run({&st}, 108.5, 109.0);
    EXPECT_TRUE(st.active);
    Run({&st}, 109.0, 109.25);
    EXPECT_FALSE(st.active);
    Run({&st}, 109.25, 125.0);
    EXPECT_EQ(perftest::Lines(perftest::ReadFile(folder + "perf.log")).size(), 1u);
}

TEST_F(PerfLogFrame, ReleaseDeletesTheQueriesAndKeepsTheWindow) {
    World::environment["FX_PERF"] = "1";
    PerfStats st;
    Run({&st}, 100.0, 101.0);  // four frames use all four ring slots
    ASSERT_TRUE(st.queriesCreated);
    GLuint names[8];
    std::copy(std::begin(st.queries), std::end(st.queries), names);
    for (GLuint q : names) EXPECT_TRUE(glIsQuery(q)) << q;
    // A frame whose results have not been read leaves its slot pending.
    World::now = 101.0;
    PerfFrameBegin(st);
    World::now = 101.005;
    PerfFrameEnd(st, 160, 90, 1.0f);
    bool anyPending = false;
    for (bool p : st.pending) anyPending |= p;
    EXPECT_TRUE(anyPending);

    const double windowStart = st.windowStart;
    const int frames = st.frameCount;
    diagnostics::PerfReleaseQueries(st);
    for (GLuint q : names) EXPECT_FALSE(glIsQuery(q)) << q;
    EXPECT_FALSE(st.queriesCreated);
    for (bool p : st.pending) EXPECT_FALSE(p);
    EXPECT_TRUE(st.active);
    EXPECT_EQ(st.windowStart, windowStart);
    EXPECT_EQ(st.frameCount, frames);
    diagnostics::PerfReleaseQueries(st);  // a second release finds nothing

    // The next active frame makes new ones.
    Frame(st, 102.0, 102.005);
    EXPECT_TRUE(st.queriesCreated);
    EXPECT_TRUE(glIsQuery(st.queries[0]));
}

TEST_F(PerfLogFrame, UnusableFoldersNeverFailTheFrame) {
    // perf.log is a directory: the marker folder cannot take the line. The
    // line is lost, the window restarts as if it had been written.
    World::documents = tmp.Path() + "/docs";
    const std::string folder = tmp.MakeDir("docs/VeyFX") + "/";
    perftest::WriteFile(folder + "perf_on");
    fs::create_directories(folder + "perf.log");
    PerfStats st;
    Run({&st}, 100.0, 105.0);
    EXPECT_EQ(st.frameCount, 20);
    Frame(st, 105.0, 105.005);
    EXPECT_TRUE(st.active);
    EXPECT_EQ(st.frameCount, 0);
    EXPECT_DOUBLE_EQ(st.nextLog, 110.005);
    EXPECT_TRUE(fs::is_directory(folder + "perf.log"));
    EXPECT_TRUE(fs::is_empty(folder + "perf.log"));
}

TEST_F(PerfLogFrame, FoldersThatCannotExistAreSkipped) {
    // With FX_PERF the first candidate is used even when it cannot exist:
    // a regular file standing where a folder should be, a path longer than
    // the system allows. Nothing is written and nothing is made.
    const std::string file = tmp.Path() + "/plain";
    perftest::WriteFile(file, "x");
    for (const std::string& documents : {file, tmp.Path() + "/" + std::string(5000, 'x')}) {
        diagnostics::ResetPerfScanState();
        World::documents = documents;
        World::environment["FX_PERF"] = "";
        PerfStats st;
        Run({&st}, 100.0, 106.0);
        EXPECT_TRUE(st.active);
        EXPECT_EQ(st.logFolder, documents + "/VeyFX/");
        EXPECT_TRUE(perftest::FindLogs(tmp.Path()).empty());
        EXPECT_EQ(perftest::ReadFile(file), "x");
    }
}

TEST_F(PerfLogFrame, NonUtf8FolderIsUsedAsItsBytes) {
    const std::string odd = tmp.Path() + "/\xff\xfe\x80name";
    World::environment["PUBLIC"] = odd;
    const std::string folder = odd + "/Documents/VeyFX/";
    fs::create_directories(folder);
    perftest::WriteFile(folder + "perf_on");
    PerfStats st;
    Run({&st}, 100.0, 106.0);
    EXPECT_EQ(st.logFolder, folder);
    EXPECT_EQ(perftest::Lines(perftest::ReadFile(folder + "perf.log")).size(), 1u);
}

TEST_F(PerfLogFrame, NoCandidateMeansTheCurrentDirectory) {
    World::environment["FX_PERF"] = "";
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    PerfStats st;
    Run({&st}, 100.0, 106.0);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(st.logFolder, "");
    EXPECT_EQ(perftest::FindLogs(tmp.Path()), std::vector<std::string>{tmp.Path() + "/perf.log"});
}

}  // namespace

// The performance log without a GL context: line format, name field,
// candidate folders and the logging-off path. These frames must never reach
// GL; with no entry points loaded in this binary any GL call would crash.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "ffgl/FFGLTypes.h"
#include "tests/support/PerfLogFakes.h"

namespace {

using diagnostics::FormatPerfLine;
using diagnostics::PerfLogFolders;
using diagnostics::PerfStats;

struct LineCase {
    const char* name;
    int width, height;
    float scale;
    double fps, gpuAverage, gpuMax, cpuAverage, cpuMax;
    const char* expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "\"" << c.name << "\" " << c.width << "x" << c.height << " gpu " << c.gpuAverage;
}

class PerfLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PerfLine, MatchesTheLogFormat) {
    const LineCase& c = GetParam();
    EXPECT_EQ(FormatPerfLine("2024-05-01 12:00:00", c.name, c.width, c.height, c.scale, c.fps, c.gpuAverage,
                             c.gpuMax, c.cpuAverage, c.cpuMax),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerfLine,
    ::testing::Values(
        LineCase{"Vey Tavlin", 1920, 1080, 1.0f, 59.94, 3.456, 7.891, 12.346, 20.5,
                 "2024-05-01 12:00:00  Vey Tavlin         1920x1080  scale 100%   59.9 fps  "
                 "gpu   3.46 ms (max   7.89)  cpu 12.35 ms (max 20.50)\n"},
        // No GPU sample in the window.
        LineCase{"Vey Tavlin", 640, 360, 0.5f, 0.2, -1.0, 0.0, 5000.0, 5000.0,
                 "2024-05-01 12:00:00  Vey Tavlin          640x360   scale  50%    0.2 fps  "
                 "gpu  -1.00 ms (max   0.00)  cpu 5000.00 ms (max 5000.00)\n"},
        // Exactly 16 characters fill the field; an empty name is all padding.
        LineCase{"ABCDEFGHIJKLMNOP", 5120, 2880, 0.75f, 144.04, 123.456, 1234.5, 0.004, 0.01,
                 "2024-05-01 12:00:00  ABCDEFGHIJKLMNOP   5120x2880  scale  75%  144.0 fps  "
                 "gpu 123.46 ms (max 1234.50)  cpu  0.00 ms (max  0.01)\n"},
        LineCase{"", 16, 16, 0.25f, 1000.0, 0.0, 0.0, 0.0, 0.0,
                 "2024-05-01 12:00:00                       16x16    scale  25%  1000.0 fps  "
                 "gpu   0.00 ms (max   0.00)  cpu  0.00 ms (max  0.00)\n"}));

TEST(PerfName, TakesAtMostTheSixteenBytesOfTheNameField) {
    PluginInfoStruct info;
    std::memset(&info, 0, sizeof info);
    // A full field has no terminator; what follows it must not leak in.
    std::memcpy(info.PluginName, "ABCDEFGHIJKLMNOP", 16);
    info.PluginType = 0x41414141u;
    EXPECT_EQ(diagnostics::PluginNameField(&info), "ABCDEFGHIJKLMNOP");

    std::memset(info.PluginName, 0, sizeof info.PluginName);
    std::memcpy(info.PluginName, "Vey Tavlin", 10);
    EXPECT_EQ(diagnostics::PluginNameField(&info), "Vey Tavlin");

    EXPECT_EQ(diagnostics::PluginNameField(nullptr), "");
}

struct FolderCase {
    const char* documents;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> expected;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << "documents \"" << c.documents << "\", " << c.environment.size() << " variables";
}

class PerfFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PerfFolders, FollowTheSearchOrder) {
    perftest::Seams seams;
    const FolderCase& c = GetParam();
    perftest::World::documents = c.documents;
    for (const auto& [name, value] : c.environment) perftest::World::environment[name] = value;
    EXPECT_EQ(PerfLogFolders(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerfFolders,
    ::testing::Values(
        FolderCase{"/home/ann/Documents",
                   {{"PUBLIC", "/p"}, {"USERPROFILE", "/u"}, {"OneDrive", "/o"}},
                   {"/home/ann/Documents/VeyFX/", "/o/Documents/VeyFX/", "/u/Documents/VeyFX/",
                    "/p/Documents/VeyFX/"}},
        FolderCase{"", {{"PUBLIC", "/p"}, {"OneDrive", "/o"}}, {"/o/Documents/VeyFX/", "/p/Documents/VeyFX/"}},
        // Duplicates stay; a variable set to nothing still counts as set.
        FolderCase{"/same",
                   {{"OneDrive", "/same"}, {"USERPROFILE", ""}},
                   {"/same/VeyFX/", "/same/Documents/VeyFX/", "/Documents/VeyFX/"}},
        FolderCase{"", {}, {}}));

TEST(PerfFolderList, IsBuiltOnceAndTheDocumentsLookupRunsOnce) {
    perftest::Seams seams;
    // Nothing found: the list stays empty and is rebuilt on the next call,
    // but the documents lookup is not repeated.
    EXPECT_TRUE(PerfLogFolders().empty());
    perftest::World::documents = "/late/docs";
    perftest::World::environment["OneDrive"] = "/o";
    EXPECT_EQ(PerfLogFolders(), std::vector<std::string>{"/o/Documents/VeyFX/"});
    EXPECT_EQ(perftest::World::documentsLookups, 1);

    // Once built, later changes of the environment are not seen.
    perftest::World::environment["PUBLIC"] = "/p";
    EXPECT_EQ(PerfLogFolders(), std::vector<std::string>{"/o/Documents/VeyFX/"});
    EXPECT_EQ(perftest::World::documentsLookups, 1);
}

// The real documents lookup with HOME and the XDG variables unset.
class SavedEnvironment {
public:
    explicit SavedEnvironment(std::vector<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            saved.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
        }
    }
    ~SavedEnvironment() {
        for (const auto& s : saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    struct Entry {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Entry> saved;
};

TEST(PerfFolderList, RealDocumentsLookupCopesWithoutHome) {
    SavedEnvironment env({"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"});
    perftest::Seams seams;
    diagnostics::SetPerfDocumentsLookup(nullptr);
    unsetenv("HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    perftest::World::environment["PUBLIC"] = "/p";
    EXPECT_EQ(PerfLogFolders(), std::vector<std::string>{"/p/Documents/VeyFX/"});

    diagnostics::ResetPerfScanState();
    setenv("XDG_DOCUMENTS_DIR", "/srv/docs/", 1);
    EXPECT_EQ(PerfLogFolders(), (std::vector<std::string>{"/srv/docs/VeyFX/", "/p/Documents/VeyFX/"}));
}

TEST(PerfLoggingOff, FramesStayInactiveAndScanAtMostEveryThreeSeconds) {
    perftest::Seams seams;
    perftest::TempDir tmp;
    ASSERT_TRUE(tmp.Ok());
    perftest::World::documents = tmp.MakeDir("docs");
    tmp.MakeDir("docs/VeyFX");
    perftest::World::environment["OneDrive"] = tmp.Path() + "/one";

    PerfStats a, b;
    diagnostics::PerfReleaseQueries(a);  // nothing created: no GL call
    // Two instances, 4 frames a second for 100 seconds.
    for (int k = 0; k < 400; ++k) {
        perftest::World::now = 1000.0 + 0.25 * k;
        for (PerfStats* st : {&a, &b}) {
            diagnostics::PerfFrameBegin(*st);
            perftest::World::now += 0.125;
            diagnostics::PerfFrameEnd(*st, 1920, 1080, 1.0f);
            perftest::World::now -= 0.125;
        }
    }
    for (const PerfStats* st : {&a, &b}) {
        EXPECT_FALSE(st->active);
        EXPECT_FALSE(st->queriesCreated);
        EXPECT_EQ(st->frameCount, 0);
        EXPECT_EQ(st->logFolder, "");
    }
    // Scans at 1000, 1003, ..., 1099 over two candidates, shared by both
    // instances.
    EXPECT_EQ(perftest::World::pathChecks, 34 * 2);
    EXPECT_TRUE(perftest::FindLogs(tmp.Path()).empty());
}

TEST(PerfLoggingOff, AScanTimeFarAheadIsRescanned) {
    perftest::Seams seams;
    perftest::World::environment["OneDrive"] = "/nonexistent-vey";
    PerfStats a;
    diagnostics::PerfFrameBegin(a);
    EXPECT_EQ(perftest::World::pathChecks, 1);

    // Another instance within the 3 seconds reuses the result...
    perftest::World::now = 1002.0;
    PerfStats b;
    diagnostics::PerfFrameBegin(b);
    EXPECT_EQ(perftest::World::pathChecks, 1);
    // ...but a scan time more than 10 seconds ahead of the clock is stale.
    perftest::World::now = 500.0;
    PerfStats c;
    diagnostics::PerfFrameBegin(c);
    EXPECT_EQ(perftest::World::pathChecks, 2);
}

}  // namespace

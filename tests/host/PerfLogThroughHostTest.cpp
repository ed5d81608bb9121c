// The performance log of the built plugin, switched on as a user does it:
// FX_PERF, or a "perf_on" marker in one of the candidate folders, while a
// host keeps drawing. The folders have names that are not ASCII (the shell's
// Documents folder on Windows, the OneDrive variable on both systems), so a
// line only lands where it should if every path conversion holds. The log
// writes at most every 5 seconds and looks again every 3, so each case runs
// real frames for several seconds.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/DiscFrame.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Plugin;

// Wide viewports keep the analysis fields (480 texels wide) short and the
// frames fast on a software rasteriser.
constexpr uint32_t kWidth = 64, kHeight = 4;
// One enable check (3 s), one scan that may be up to 3 s old, a 5 s window.
constexpr double kPatience = 16.0;

fs::path VeyFolder(const fs::path& base) { return base / "VeyFX"; }

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Touch(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    ASSERT_TRUE(out.good()) << "cannot create " << file.u8string();
}

class PerfLogThroughHostTest : public hosttest::GLSuite {
protected:
    void SetUp() override {
        GLSuite::SetUp();
        HOSTTEST_REQUIRE_PLUGIN();
        documents = hosttest::DocumentsFolder();
        oneDrive = hosttest::OneDriveFolder();
        ASSERT_FALSE(documents.empty()) << "no Documents folder for the plugin to find";
        ASSERT_FALSE(oneDrive.empty()) << "OneDrive is not set";
        RemoveLogFolders();
        ASSERT_TRUE(input.Create(kWidth, kHeight, host::DiscFrame(kWidth, kHeight, 0.5 * kWidth / kHeight, 0.5, 0.4).data()));
        ASSERT_TRUE(target.Create(kWidth, kHeight));
    }

    void TearDown() override {
        hosttest::SetEnvironment("FX_PERF", nullptr);
        RemoveLogFolders();
    }

    void RemoveLogFolders() {
        std::error_code ignored;
        fs::remove_all(VeyFolder(documents), ignored);
        fs::remove_all(oneDrive, ignored);
        hosttest::RemovePreparedFolders();
    }

    // Draws frames as a host does until the file holds a whole line, or the
    // patience runs out. Every frame must succeed whatever the log does.
    std::string FramesUntilLineIn(const fs::path& log) {
        host::PluginInstance instance(Plugin(), kWidth, kHeight);
        EXPECT_TRUE(instance.IsValid());
        if (!instance.IsValid()) return std::string();
        const auto start = std::chrono::steady_clock::now();
        double hostTime = 1.0;
        std::string text;
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < kPatience) {
            hostTime += 1.0 / 60.0;
            instance.SetTime(hostTime);
            EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
            text = ReadFile(log);
            if (text.find('\n') != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
        return text;
    }

    fs::path documents;
    fs::path oneDrive;
    host::InputTexture input;
    host::RenderTarget target;
};

// Time stamp, the name padded to 16, the host viewport, the render scale,
// frame rate, GPU and CPU averages and maxima; a line feed, no carriage return.
const std::regex kLine(
    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Vey Tavlin {11}64x4 {5}scale 100%  +\d+\.\d fps  )"
    R"(gpu +(-?\d+\.\d\d) ms \(max +\d+\.\d\d\)  cpu +\d+\.\d\d ms \(max +\d+\.\d\d\))");

void ExpectLogLines(const std::string& text) {
    ASSERT_FALSE(text.empty()) << "no line within " << kPatience << " s";
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end in a bare line feed";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << "line: " << line;
        // Timestamp queries answer on the renderer: a real average, not -1.
        EXPECT_GT(std::stod(m[1].str()), 0.0) << line;
    }
}

// With FX_PERF set and no marker the log goes to the first candidate, the
// Documents folder's VeyFX, and only once that folder exists.
TEST_F(PerfLogThroughHostTest, FxPerfLogsIntoTheDocumentsFolder) {
    hosttest::SetEnvironment("FX_PERF", "");
    fs::create_directories(VeyFolder(documents));
    const std::string text = FramesUntilLineIn(VeyFolder(documents) / "perf.log");
    ExpectLogLines(text);
}

// The OneDrive variable's value is in the system's code page on Windows, not
// UTF-8: the marker is only found if the path is converted from it.
TEST_F(PerfLogThroughHostTest, MarkerInTheOneDriveFolderSwitchesTheLogOn) {
    const fs::path folder = VeyFolder(oneDrive / "Documents");
    fs::create_directories(folder);
    fs::create_directories(VeyFolder(documents));
    Touch(folder / "perf_on");
    const std::string text = FramesUntilLineIn(folder / "perf.log");
    ExpectLogLines(text);
    EXPECT_FALSE(fs::exists(VeyFolder(documents) / "perf.log")) << "the marker's folder gets the log";
}

// The Documents folder as the shell (or the desktop) names it, first in the
// search order: a marker there wins over one in the OneDrive folder.
TEST_F(PerfLogThroughHostTest, MarkerInTheDocumentsFolderWinsTheSearch) {
    const fs::path first = VeyFolder(documents);
    const fs::path later = VeyFolder(oneDrive / "Documents");
    fs::create_directories(first);
    fs::create_directories(later);
    Touch(first / "perf_on");
    Touch(later / "perf_on");
    const std::string text = FramesUntilLineIn(first / "perf.log");
    ExpectLogLines(text);
}

// A log folder that does not exist loses its lines, never a frame, and the
// plugin makes no folder: frames past the first window's end.
TEST_F(PerfLogThroughHostTest, MissingLogFolderCostsNoFrame) {
    hosttest::SetEnvironment("FX_PERF", "");
    host::PluginInstance instance(Plugin(), kWidth, kHeight);
    ASSERT_TRUE(instance.IsValid());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(9)) {
        ASSERT_EQ(instance.Process(&input, target), FF_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::exists(VeyFolder(documents))) << "the plugin makes no folder";
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
}

}  // namespace

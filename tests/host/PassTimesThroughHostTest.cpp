// Per-pass GPU timings of the built plugin as a developer switches them on:
// FX_PASS_TIMES in the environment when the library loads. The suite runs in
// both modes (the build's test lists run it once with the variable set);
// the printed lines are read back from the process's standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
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

// Standard error of the whole process (the plugin's writes included) goes to
// a file while the object lives.
class CapturedStandardError {
public:
    CapturedStandardError() : file(fs::path(::testing::TempDir()) / ("vey-stderr-" + hosttest::ProcessTag() + ".txt")) {
        std::fflush(stderr);
        saved = hosttest::RedirectStandardError(file);
    }
    ~CapturedStandardError() { Release(); }

    // What was written so far.
    std::string Peek() const {
        std::fflush(stderr);
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Restores standard error and gives what was written meanwhile.
    std::string Release() {
        if (saved >= 0) {
            std::fflush(stderr);
            hosttest::RestoreStandardError(saved);
            saved = -1;
            std::ifstream in(file, std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            text = out.str();
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        return text;
    }

private:
    fs::path file;
    int saved = -1;
    std::string text;
};

const std::regex kLine(
    R"(passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
    R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3}))");

std::vector<std::smatch> TimingLines(const std::string& text, std::vector<std::string>& storage) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("passes ms:", 0) == 0) storage.push_back(line);
    std::vector<std::smatch> lines;
    for (const std::string& line : storage) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << "line: " << line;
        lines.push_back(m);
    }
    return lines;
}

class PassTimesThroughHostTest : public hosttest::GLSuite {};

// One line per 30 collections in the process, whichever instance ran them;
// nothing at all when the variable was not set at load.
TEST_F(PassTimesThroughHostTest, LinesFollowTheFramesOfAllInstances) {
    HOSTTEST_REQUIRE_PLUGIN();
    const bool enabled = std::getenv("FX_PASS_TIMES") != nullptr;
    host::InputTexture input;
    ASSERT_TRUE(input.Create(kWidth, kHeight, host::DiscFrame(kWidth, kHeight, 0.5 * kWidth / kHeight, 0.5, 0.4).data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    host::PluginInstance a(Plugin(), kWidth, kHeight);
    host::PluginInstance b(Plugin(), kWidth, kHeight);
    ASSERT_TRUE(a.IsValid() && b.IsValid());

    // The count is process-wide and other suites may have drawn already:
    // frames up to the next line bring it to a multiple of 30.
    CapturedStandardError warmUp;
    std::vector<std::string> warmUpStorage;
    for (int i = 0; i < 30 && warmUpStorage.empty(); ++i) {
        ASSERT_EQ(a.Process(&input, target), FF_SUCCESS);
        warmUpStorage.clear();
        TimingLines(warmUp.Peek(), warmUpStorage);
    }
    ASSERT_EQ(warmUpStorage.size(), enabled ? 1u : 0u) << warmUp.Release();
    warmUp.Release();

    CapturedStandardError capture;
    for (int i = 0; i < 29; ++i) ASSERT_EQ(a.Process(&input, target), FF_SUCCESS);
    std::string text = capture.Release();
    std::vector<std::string> storage;
    EXPECT_TRUE(TimingLines(text, storage).empty()) << "29 frames print nothing:\n" << text;

    CapturedStandardError twoInstances;
    for (int i = 0; i < 31; ++i) ASSERT_EQ((i % 2 ? a : b).Process(&input, target), FF_SUCCESS);
    text = twoInstances.Release();
    storage.clear();
    const std::vector<std::smatch> lines = TimingLines(text, storage);
    ASSERT_EQ(lines.size(), enabled ? 2u : 0u) << text;
    for (const std::smatch& m : lines) {
        double sum = 0.0;
        for (size_t k = 1; k < m.size(); ++k) sum += std::stod(m[k].str());
        EXPECT_GT(std::stod(m[6].str()), 0.0) << "the main pass takes GPU time: " << m[0].str();
        EXPECT_GT(sum, 0.0);
    }
    EXPECT_TRUE(a.Violations().empty()) << ::testing::PrintToString(a.Violations());
    EXPECT_TRUE(b.Violations().empty()) << ::testing::PrintToString(b.Violations());
}

}  // namespace

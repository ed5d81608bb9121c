// A host that unloads the plugin (a rescan of its plugin folder, a project
// closed) after releasing everything must get back every GL object and every
// heap block of the plugin's. The heap side is checked by LeakSanitizer in
// the sanitizer build: anything the library still pointed to from its own
// data when it was unmapped is reported as a leak at exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/GLObjectCensus.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

// A private copy of the built plugin: the suite keeps the original loaded for
// its whole run, and only a file of its own is really unmapped by dlclose.
std::string CopyOfPlugin() {
    char folder[] = "/tmp/vey-unload-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string copy = std::string(folder) + "/VeyTavlin.so";
    std::ifstream in(testsupport::PluginPath(), std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    return out.good() && in.good() ? copy : std::string();
}

class LibraryUnloadTest : public hosttest::GLSuite {};

TEST_F(LibraryUnloadTest, LoadUseAndUnloadLeavesNothingBehind) {
    const std::string path = CopyOfPlugin();
    ASSERT_FALSE(path.empty()) << "cannot copy " << testsupport::PluginPath();
    constexpr uint32_t w = 64, h = 4;
    host::InputTexture input;
    std::vector<uint8_t> pixels(w * h * 4, 180);
    ASSERT_TRUE(input.Create(w, h, pixels.data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));
    const host::GLObjectCensus before = host::GLObjectCensus::Take();

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        host::PluginLibrary library;
        ASSERT_TRUE(library.Open(path)) << library.Error();
        EXPECT_EQ(library.Initialise(), FF_SUCCESS);
        EXPECT_EQ(library.Parameters().size(), 27u);
        {
            host::PluginInstance instance(library, w, h);
            ASSERT_TRUE(instance.IsValid());
            // The scaled path and the debris reach the shared targets and the
            // lazily made programs; the frames also run the perf-log scan.
            for (const auto& [name, value] :
                 std::vector<std::pair<const char*, float>>{{"Render_Scale", 3.0f}, {"Material", 9.0f}}) {
                ASSERT_EQ(instance.SetParameter(name, value), FF_SUCCESS);
                instance.SetTime(1.0 + cycle);
                EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
            }
            EXPECT_EQ(instance.DeInstantiate(), FF_SUCCESS);
            EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
        }
        EXPECT_EQ(library.Deinitialise(), FF_SUCCESS);
        library.Close();
        EXPECT_TRUE(host::GLObjectCensus::Take().DifferencesFrom(before).empty())
            << ::testing::PrintToString(host::GLObjectCensus::Take().DifferencesFrom(before));
    }
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace

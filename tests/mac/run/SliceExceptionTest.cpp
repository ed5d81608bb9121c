// A C++ exception thrown inside the macOS slice (run through VeyTavlinMac.so)
// unwinds through the slice's frames to plugMain's own catch handler, as on
// the other systems: an allocation the loader makes fail inside plugMain
// must come back as a failed call, with the process and the plugin fine.
// Needs the bundle (VEY_TAVLIN_BUNDLE, else beside the library), so it is
// run by the test command after the macOS build, not by ctest.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/support/TestPlugin.h"

namespace {

TEST(SliceException, FailedAllocationInsidePlugMainIsCaughtThere) {
    host::HeadlessGL gl;
    ASSERT_TRUE(gl.Create(4, 1)) << gl.Error();
    host::PluginLibrary library;
    ASSERT_TRUE(library.Open(testsupport::PluginPath())) << library.Error();
    ASSERT_EQ(library.Initialise(), FF_SUCCESS);

    // The loader's test hooks, from the library already loaded.
    void* self = dlopen(testsupport::PluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr) << dlerror();
    auto failNextAllocation = reinterpret_cast<void (*)()>(dlsym(self, "VeyTavlinMac_FailNextAllocation"));
    auto exceptionsRaised = reinterpret_cast<unsigned (*)()>(dlsym(self, "VeyTavlinMac_ExceptionsRaised"));
    ASSERT_TRUE(failNextAllocation && exceptionsRaised) << "not VeyTavlinMac.so";

    constexpr uint32_t w = 64, h = 36;
    const unsigned before = exceptionsRaised();
    failNextAllocation();
    {
        host::PluginInstance refused(library, w, h);
        EXPECT_FALSE(refused.IsValid()) << "an instance despite the failed allocation";
    }
    EXPECT_EQ(exceptionsRaised(), before + 1) << "the failed allocation raised no exception in the slice";

    // The plugin works on afterwards.
    host::PluginInstance instance(library, w, h);
    ASSERT_TRUE(instance.IsValid());
    host::InputTexture input;
    std::vector<uint8_t> pixels(w * h * 4, 200);
    ASSERT_TRUE(input.Create(w, h, pixels.data()));
    host::RenderTarget target;
    ASSERT_TRUE(target.Create(w, h));
    EXPECT_EQ(instance.Process(&input, target), FF_SUCCESS);
    EXPECT_TRUE(instance.Violations().empty()) << ::testing::PrintToString(instance.Violations());
    dlclose(self);
}

}  // namespace

// VeyTavlinMac.so: an FFGL plugin for Linux hosts whose two entry points
// are those of the macOS bundle's slice for this processor, loaded when this
// library is loaded and unloaded with it. The bundle is named by
// VEY_TAVLIN_BUNDLE (the .bundle folder or the executable inside it), else
// VeyTavlin.bundle beside this library. When the slice cannot be loaded the
// reason is printed once and every plugMain call fails.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "ffgl/FFGLTypes.h"
#include "tests/mac/run/SliceLoader.h"
#include "tests/mac/run/StandIns.h"

namespace {

std::string BundleExecutable() {
    std::string path;
    if (const char* named = std::getenv("VEY_TAVLIN_BUNDLE"); named && *named) {
        path = named;
    } else {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&BundleExecutable), &self) && self.dli_fname) path = self.dli_fname;
        path = path.substr(0, path.find_last_of('/') + 1) + "VeyTavlin.bundle";
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) path += "/Contents/MacOS/VeyTavlin";
    return path;
}

struct Slice {
    Slice() {
        const std::string executable = BundleExecutable();
        std::string error;
        if (loader.Load(executable, error)) {
            plugMain = reinterpret_cast<FFPlugMainFn>(loader.Export("_plugMain"));
            setLogCallback = reinterpret_cast<FFSetLogCallbackFn>(loader.Export("_SetLogCallback"));
            if (!plugMain || !setLogCallback) error = "the slice does not export _plugMain and _SetLogCallback";
        }
        if (!plugMain || !setLogCallback) {
            std::fprintf(stderr, "VeyTavlinMac: cannot load %s: %s\n", executable.c_str(), error.c_str());
            plugMain = nullptr;
            setLogCallback = nullptr;
        }
    }

    macrun::SliceLoader loader;
    FFPlugMainFn plugMain = nullptr;
    FFSetLogCallbackFn setLogCallback = nullptr;
};

// Loaded with this library, unloaded (exit handlers run, memory unmapped) with it.
Slice g_slice;

}  // namespace

extern "C" __attribute__((visibility("default"))) FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue,
                                                                          void* instanceID) {
    if (!g_slice.plugMain) return FFMixedFromUInt(FF_FAIL);
    return g_slice.plugMain(functionCode, inputValue, instanceID);
}

extern "C" __attribute__((visibility("default"))) void FF_CALL SetLogCallback(FFLogCallback log) {
    if (g_slice.setLogCallback) g_slice.setLogCallback(log);
}

// For the exception test: the slice's next allocation fails once, and the
// number of exceptions it has raised.
extern "C" __attribute__((visibility("default"))) void VeyTavlinMac_FailNextAllocation() {
    macrun::FailNextAllocation();
}

extern "C" __attribute__((visibility("default"))) unsigned VeyTavlinMac_ExceptionsRaised() {
    return macrun::ExceptionsRaised();
}

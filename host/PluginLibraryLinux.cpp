// Loading and unloading a plugin file with the dynamic loader.
#include <dlfcn.h>

#include "host/PluginLibrary.h"

namespace host {

bool PluginLibrary::Open(const std::string& file) {
    Close();
    error.clear();
    path = file;
    // dlopen searches the library path for bare names; a host opens files.
    const std::string target = file.find('/') == std::string::npos ? "./" + file : file;
    dlerror();
    handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : ("cannot load " + file);
        return false;
    }
    dlerror();
    void* entry = dlsym(handle, "plugMain");
    if (!entry) {
        error = "not an FFGL plugin: " + file + ": no plugMain export";
        dlclose(handle);
        handle = nullptr;
        return false;
    }
    plugMain = reinterpret_cast<FFPlugMainFn>(entry);
    // Older FFGL 2.0 plugins have no log export; they are still plugins.
    setLogCallback = reinterpret_cast<FFSetLogCallbackFn>(dlsym(handle, "SetLogCallback"));
    return true;
}

void PluginLibrary::Close() {
    plugMain = nullptr;
    setLogCallback = nullptr;
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
}

}  // namespace host

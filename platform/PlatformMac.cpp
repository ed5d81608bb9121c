// macOS's side: the CGL context and the Documents folder in the user's home.
#include "platform/Platform.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/OpenGLFrameworkMac.h"

namespace platform {

void* OpenGLFrameworkSymbol(const char* name) {
    // Loaded once and kept: the host has it loaded already for its own context.
    static void* const framework =
        dlopen("/System/Library/Frameworks/OpenGL.framework/Versions/Current/OpenGL", RTLD_LAZY | RTLD_LOCAL);
    return framework ? dlsym(framework, name) : nullptr;
}

void* CurrentGLContext() {
    using CurrentContextFn = void* (*)();
    static const auto current =
        reinterpret_cast<CurrentContextFn>(OpenGLFrameworkSymbol("CGLGetCurrentContext"));
    return current ? current() : nullptr;
}

// Home from the environment, else from the user database: a host started by
// launchd has HOME set, one started some other way may not.
std::string DocumentsFolder() {
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty()) return std::string();
    return home == "/" ? "/Documents" : home + "/Documents";
}

}  // namespace platform

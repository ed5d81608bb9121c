// Linux's side: the EGL or GLX context and the XDG documents folder.
#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <fstream>

namespace platform {

// EGL is asked first and GLX only when EGL has nothing current, so null means that neither has a
// context on this thread.
void* CurrentGLContext() {
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return egl;
    return static_cast<void*>(glXGetCurrentContext());
}

// XDG_DOCUMENTS_DIR from the environment or from the user-dirs file, where
// "$HOME" may stand at the start of the value.
static std::string ExpandHome(const std::string& value, const std::string& home) {
    const std::string prefix = "$HOME";
    if (value.compare(0, prefix.size(), prefix) == 0) {
        // Without a home the value counts as unset. Pasting an empty home would turn
        // "$HOME/Documents" into "/Documents", a folder outside the user's own.
        if (home.empty()) return std::string();
        return home + value.substr(prefix.size());
    }
    return value;
}

static std::string FromUserDirsFile(const std::string& home) {
    std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty()) return std::string();
        config = home + "/.config";
    }
    // A file that cannot be opened ends the loop at once and gives the empty result.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return ExpandHome(value, home);
    }
    return std::string();
}

// The environment wins, then the user-dirs file, then Documents under home; a later source is used
// only while the result is empty. Trailing slashes go, but a lone "/" stays.
std::string DocumentsFolder() {
    const std::string home = EnvironmentValue("HOME");
    std::string dir = ExpandHome(EnvironmentValue("XDG_DOCUMENTS_DIR"), home);
    if (dir.empty()) dir = FromUserDirsFile(home);
    if (dir.empty() && !home.empty()) dir = home + "/Documents";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace platform

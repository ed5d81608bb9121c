#include "tools/render/Layout.h"

#include <sys/stat.h>
#include <unistd.h>

namespace render {

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

std::string ExecutableFolder() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    return Parent(exe);
}

std::vector<std::string> PluginCandidates(const std::string& folder) {
    if (folder.empty()) return {"VeyTavlin.so"};
    const std::string up = Parent(folder);
    return {up + "/lib/vey-tavlin/VeyTavlin.so", up + "/VeyTavlin.so"};
}

std::string PresetFolder(const std::string& folder) { return Parent(folder) + "/share/vey-tavlin/presets"; }

std::string PresetPath(const std::string& argument) {
    if (argument.empty() || argument.find('/') != std::string::npos || IsFile(argument)) return argument;
    const std::string folder = ExecutableFolder();
    if (folder.empty()) return argument;
    const bool hasExtension = argument.size() > 4 && argument.compare(argument.size() - 4, 4, ".txt") == 0;
    const std::string shipped = PresetFolder(folder) + "/" + argument + (hasExtension ? "" : ".txt");
    return IsFile(shipped) ? shipped : argument;
}

}  // namespace render

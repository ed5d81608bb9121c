/*
 * Resolves paths relative to the running binary, so nothing depends on the current folder.
 * ExecutableFolder gives the base; the other functions step one level up from it with Parent and
 * append the installed or build-tree layout. PresetPath tries the argument as a path first, then
 * as a shipped look, and uses ShippedPresets only to word its error.
 */
#include "tools/render/Layout.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/render/RenderError.h"

namespace render {

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Works on the text alone: "/usr/bin" gives "/usr", while "/bin" or a name without a slash gives
// "/".
std::string Parent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

std::string ExecutableFolder() {
    char exe[4096];
    // readlink adds no terminator, so one byte is kept back for it.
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

std::vector<std::string> ShippedPresets() {
    std::vector<std::string> names;
    const std::string folder = ExecutableFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(PresetFolder(folder).c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The size test keeps out a file called just ".txt", which would give an empty name.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) names.push_back(name.substr(0, name.size() - 4));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string PresetPath(const std::string& argument) {
    struct stat info {};
    if (argument.empty() || argument.find('/') != std::string::npos || stat(argument.c_str(), &info) == 0)
        return argument;
    const std::string folder = ExecutableFolder();
    const bool hasExtension = argument.size() > 4 && argument.compare(argument.size() - 4, 4, ".txt") == 0;
    // From /usr/bin, "neon-fire" becomes /usr/share/vey-tavlin/presets/neon-fire.txt.
    const std::string shipped = PresetFolder(folder) + "/" + argument + (hasExtension ? "" : ".txt");
    if (!folder.empty() && IsFile(shipped)) return shipped;
    std::string looks;
    for (const std::string& name : ShippedPresets()) looks += (looks.empty() ? "" : ", ") + name;
    throw UsageError("preset " + argument + ": no such file or shipped look" +
                     (looks.empty() ? std::string(" (none are installed beside tavlin-render)") : " (looks: " + looks + ")"));
}

}  // namespace render

/*
 * Splits paths at '/', vets an output path before anything is written, and keeps a file under a
 * temporary name until it is finished. A PendingFile derives that name in the final file's own
 * folder, the caller writes to it, and Commit renames it into place. If Commit is not reached or
 * throws, Discard, which the destructor also runs, removes the temporary file.
 */
#include "tools/render/OutputPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/render/RenderError.h"

namespace render {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // A slash at position 0 is itself the folder; cutting before it would leave an empty name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::string base = BaseName(path);
    const size_t dot = base.find_last_of('.');
    // A dot at the start marks a hidden file, so ".mp4" has no extension, while "a.tar.GZ" gives
    // "gz".
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = base.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void CheckOutputPath(const std::string& path, bool overwrite) {
    if (path.empty() || path.back() == '/') throw UsageError("output \"" + path + "\" names a folder, not a file");
    const std::string folder = FolderOf(path);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        throw UsageError("output folder " + folder + " does not exist");
    if (!S_ISDIR(info.st_mode)) throw UsageError("output folder " + folder + " is not a folder");
    if (access(folder.c_str(), W_OK) != 0)
        throw RenderError("output folder " + folder + " is not writable (" + std::strerror(errno) + ")");
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw UsageError("output " + path + " is a folder");
        if (!overwrite) throw UsageError("output " + path + " already exists (use -y to overwrite)");
    }
}

PendingFile::PendingFile(const std::string& finalPath) : final(finalPath) {
    const std::string folder = FolderOf(finalPath);
    // With process id 41, "clips/out.mp4" is written as "clips/.out.mp4.partial-41"; the id keeps
    // two simultaneous runs from sharing a file.
    temp = (folder == "." && finalPath.find('/') == std::string::npos ? "" : folder + "/") + "." + BaseName(finalPath) +
           ".partial-" + std::to_string(getpid());
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : final(std::move(other.final)), temp(std::move(other.temp)), committed(other.committed) {
    // A moved-from string may still hold its text, and the old object's destructor would then
    // delete the new owner's file.
    other.temp.clear();
    other.committed = true;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        // Must come before temp is replaced, or the name of this object's own unfinished file
        // would be lost.
        Discard();
        final = std::move(other.final);
        temp = std::move(other.temp);
        committed = other.committed;
        other.temp.clear();
        other.committed = true;
    }
    return *this;
}

void PendingFile::Commit(bool overwrite) {
    struct stat info {};
    if (!overwrite && stat(final.c_str(), &info) == 0)
        throw RenderError("output " + final + " already exists (use -y to overwrite)");
    if (std::rename(temp.c_str(), final.c_str()) != 0)
        throw RenderError("output " + final + ": cannot be written (" + std::strerror(errno) + ")");
    // Set only after the rename succeeds, so a throw above leaves the temporary file for Discard
    // to remove.
    committed = true;
}

void PendingFile::Discard() {
    if (!committed && !temp.empty()) std::remove(temp.c_str());
    temp.clear();
    committed = true;
}

}  // namespace render

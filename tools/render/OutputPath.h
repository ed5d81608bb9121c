// Output files appear only when complete: each is written under a hidden
// temporary name in its own folder and renamed into place on success, and
// removed if anything fails first.
#pragma once

#include <string>

namespace render {

// Throws RenderError when path cannot become an output: its folder does not
// exist, it names a folder, or it exists and overwrite is false.
void CheckOutputPath(const std::string& path, bool overwrite);

// The folder part of a path ("." for a bare name) and the last component.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);
// The lower-case extension without the dot, or empty.
std::string ExtensionOf(const std::string& path);

class PendingFile {
public:
    PendingFile() = default;
    explicit PendingFile(const std::string& finalPath);
    ~PendingFile() { Discard(); }
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& TempPath() const { return temp; }
    const std::string& FinalPath() const { return final; }
    // Renames into place; throws RenderError when the final name appeared in
    // the meantime without overwrite, or the rename fails.
    void Commit(bool overwrite);
    // Removes the temporary file, if any.
    void Discard();

private:
    std::string final;
    std::string temp;
    bool committed = false;
};

}  // namespace render

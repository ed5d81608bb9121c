#include "tests/host/TestSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace hosttest {

namespace fs = std::filesystem;

void SetEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

fs::path DocumentsFolder() {
    const char* dir = std::getenv("XDG_DOCUMENTS_DIR");
    return dir ? fs::path(dir) : fs::path();
}

fs::path OneDriveFolder() {
    const char* dir = std::getenv("OneDrive");
    return dir ? fs::path(dir) : fs::path();
}

namespace {

std::string ScratchFolder() { return ::testing::TempDir() + "vey-host-" + ProcessTag(); }

}  // namespace

void PrepareEnvironment() {
    const std::string scratch = ScratchFolder();
    // Named only: the tests that need the folders make them and clear them away.
    if (std::getenv("VEY_TEST_MAC_HOME")) {
        // The plugin built for macOS (run here as VeyTavlinMac.so) knows only
        // $HOME/Documents: the home moves into the scratch folder, and the
        // shader cache stays where it was.
        if (const char* home = std::getenv("HOME"); home && !std::getenv("XDG_CACHE_HOME"))
            setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
        const std::string home = scratch + "/home \u00fc \u6587\u66f8";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    } else {
        setenv("XDG_DOCUMENTS_DIR", (scratch + "/Documents \u00fc \u6587\u66f8").c_str(), 1);
    }
    setenv("OneDrive", (scratch + "/OneDrive \u00e9t\u00e9").c_str(), 1);
}

void RemovePreparedFolders() {
    std::error_code ignored;
    fs::remove_all(ScratchFolder(), ignored);
}

std::string ProcessTag() { return std::to_string(getpid()); }

int RedirectStandardError(const fs::path& file) {
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    return saved;
}

void RestoreStandardError(int saved) {
    dup2(saved, 2);
    close(saved);
}

}  // namespace hosttest

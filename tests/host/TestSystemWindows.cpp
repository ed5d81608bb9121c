/*
 * Keeps the test's changes to its environment in the C runtime's own table through _putenv and
 * _wputenv, where _wgetenv reads them back. The Documents folder comes from the shell instead.
 */
#include "tests/host/TestSystem.h"

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

namespace hosttest {

namespace fs = std::filesystem;

void SetEnvironment(const char* name, const char* value) {
    // An empty right-hand side ("NAME=") is how _putenv deletes a variable, so a null value ends
    // up there.
    _putenv((std::string(name) + "=" + (value ? (*value ? value : "1") : "")).c_str());
}

fs::path DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path) != S_OK) return fs::path();
    return fs::path(path);
}

fs::path OneDriveFolder() {
    const wchar_t* dir = _wgetenv(L"OneDrive");
    return dir ? fs::path(dir) : fs::path();
}

void PrepareEnvironment() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring oneDrive =
        std::wstring(temp) + L"vey-onedrive-\u00e9t\u00e9-" + std::to_wstring(GetCurrentProcessId());
    _wputenv((L"OneDrive=" + oneDrive).c_str());
}

void RemovePreparedFolders() {
    std::error_code ignored;
    // The folder is looked up in the variable again, so OneDrive must still hold the prepared name
    // here.
    fs::remove_all(OneDriveFolder(), ignored);
}

std::string ProcessTag() { return std::to_string(GetCurrentProcessId()); }

int RedirectStandardError(const fs::path& file) {
    const int saved = _dup(2);
    const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    // Descriptor 2 now refers to the file itself, so closing fd leaves it open.
    _dup2(fd, 2);
    _close(fd);
    return saved;
}

void RestoreStandardError(int saved) {
    _dup2(saved, 2);
    _close(saved);
}

}  // namespace hosttest

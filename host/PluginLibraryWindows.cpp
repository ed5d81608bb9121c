// Loading and unloading a plugin DLL as a Windows host does.
#include <windows.h>

#include "host/PluginLibrary.h"

namespace host {

namespace {

std::wstring Wide(const std::string& utf8) {
    // MultiByteToWideChar reports an error for a length of zero, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    // The first pass only measures. Since the length is passed explicitly, no terminator is
    // counted: the two UTF-8 bytes of "é" give 1 unit. A result of 0 means failure and ends in an
    // empty string.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    return wide;
}

std::string LastErrorText(const std::string& file) {
    // Read first, before another system call can replace it.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system writes the address of its own buffer into text, hence the
    // cast and the LocalFree below. If it finds no message, text stays null and the number is
    // used.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = file + ": ";
    message += text ? text : ("error " + std::to_string(code));
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool PluginLibrary::Open(const std::string& file) {
    Close();
    error.clear();
    path = file;
    // The loader searches its path for bare names; a host opens files.
    const std::string target = file.find_first_of("/\\") == std::string::npos ? ".\\" + file : file;
    HMODULE module = LoadLibraryW(Wide(target).c_str());
    if (!module) {
        error = LastErrorText(file);
        return false;
    }
    // Stored before the export is checked, so that Close() can free the module when plugMain is
    // missing.
    handle = module;
    plugMain = Export<FFPlugMainFn>(module, "plugMain");
    if (!plugMain) {
        error = "not an FFGL plugin: " + file + ": no plugMain export";
        Close();
        return false;
    }
    // Older FFGL 2.0 plugins have no log export; they are still plugins.
    setLogCallback = Export<FFSetLogCallbackFn>(module, "SetLogCallback");
    return true;
}

void PluginLibrary::Close() {
    // The entry points lie inside the module and must not be kept once it is freed.
    plugMain = nullptr;
    setLogCallback = nullptr;
    if (handle) {
        FreeLibrary(static_cast<HMODULE>(handle));
        handle = nullptr;
    }
}

}  // namespace host

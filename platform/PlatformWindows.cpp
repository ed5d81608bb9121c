#include "platform/Platform.h"

#include <windows.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <mutex>

namespace platform {

namespace {

// UTF-8 as the plugin keeps text; falls back to the ANSI code page for bytes
// that are not valid UTF-8 (what the C runtime hands out for the environment).
std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = static_cast<int>(utf8.size());
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int units = MultiByteToWideChar(codePage, flags, utf8.data(), length, nullptr, 0);
    if (units <= 0) {
        codePage = CP_ACP;
        flags = 0;
        units = MultiByteToWideChar(codePage, flags, utf8.data(), length, nullptr, 0);
        if (units <= 0) return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, flags, utf8.data(), length, &wide[0], units);
    return wide;
}

std::string WideToUtf8(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: 1 means an empty path.
    if (bytes <= 1) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

using PreciseTimeFn = VOID(WINAPI*)(LPFILETIME);

// Windows 8 and later offer a sub-microsecond wall clock; older systems only
// the tick-rate one. Looked up once, at first use.
PreciseTimeFn PreciseSystemTime() {
    static const PreciseTimeFn fn = [] {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? reinterpret_cast<PreciseTimeFn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")))
                      : nullptr;
    }();
    return fn;
}

using FolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL: the user's Documents

}  // namespace

void* CurrentGLContext() { return static_cast<void*>(wglGetCurrentContext()); }

void DebugOutput(const char* text) { OutputDebugStringA(text); }

int64_t WallClockNanoseconds() {
    FILETIME ft{};
    if (PreciseTimeFn precise = PreciseSystemTime())
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    // 100 ns units since 1601-01-01; the Unix epoch is 11644473600 s later.
    const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

// The shell is loaded by name so the plugin does not tie every host to it.
std::string DocumentsFolder() {
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return std::string();
    auto getFolderPath =
        reinterpret_cast<FolderPathFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (!getFolderPath) return std::string();
    wchar_t path[MAX_PATH] = {};
    if (getFolderPath(nullptr, kPersonalFolder, nullptr, 0, path) != 0) return std::string();
    return WideToUtf8(path);
}

bool PathExists(const std::string& path) {
    struct _stat64 st;
    return _wstat64(Utf8ToWide(path).c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return _wfopen(Utf8ToWide(path).c_str(), L"ab"); }

std::string LocalTimeText(const char* format) {
    const __time64_t t = _time64(nullptr);
    char text[32] = {};
    // The runtime's static result: guard it against another thread's call.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (const std::tm* local = _localtime64(&t)) std::strftime(text, sizeof text, format, local);
    return text;
}

}  // namespace platform

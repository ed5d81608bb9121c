// Shared by the host tests: the built plugin, loaded once per process as a
// host loads it, and a headless GL context per test suite.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/HeadlessGL.h"
#include "host/PluginLibrary.h"

namespace hosttest {

namespace fs = std::filesystem;

// Sets (or with null, removes) a variable of this process's environment, the
// one the plugin reads. Windows cannot hold an empty value: "1" stands in.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv((std::string(name) + "=" + (value ? (*value ? value : "1") : "")).c_str());
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Where the plugin finds the user's Documents folder. On Windows the shell
// answers from the test's own wine prefix (whose Documents folder has a name
// that is not ASCII); on Linux the variable a desktop sets points into a
// scratch folder of this process with such a name (see PrepareEnvironment).
inline fs::path DocumentsFolder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path) != S_OK) return fs::path();
    return fs::path(path);
#else
    const char* dir = std::getenv("XDG_DOCUMENTS_DIR");
    return dir ? fs::path(dir) : fs::path();
#endif
}

// The "OneDrive" candidate of the performance log, not ASCII either. The C
// runtime of Windows hands environment values out in the ANSI code page, so
// the name keeps to letters that code page has.
inline fs::path OneDriveFolder() {
#ifdef _WIN32
    const wchar_t* dir = _wgetenv(L"OneDrive");
#else
    const char* dir = std::getenv("OneDrive");
#endif
    return dir ? fs::path(dir) : fs::path();
}

// Before the plugin's first frame, which looks these up once per process.
inline void PrepareEnvironment() {
#ifdef _WIN32
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring oneDrive =
        std::wstring(temp) + L"vey-onedrive-\u00e9t\u00e9-" + std::to_wstring(GetCurrentProcessId());
    _wputenv((L"OneDrive=" + oneDrive).c_str());
#else
    const std::string scratch = ::testing::TempDir() + "vey-host-" + std::to_string(getpid());
    // Named only: the tests that need the folders make them and clear them away.
    setenv("XDG_DOCUMENTS_DIR", (scratch + "/Documents \u00fc \u6587\u66f8").c_str(), 1);
    setenv("OneDrive", (scratch + "/OneDrive \u00e9t\u00e9").c_str(), 1);
#endif
}

// The plugin stays loaded for the whole run: unloading and reloading would
// reset its process-wide state between tests in an order-dependent way.
inline host::PluginLibrary& Plugin() {
    static host::PluginLibrary* library = [] {
        PrepareEnvironment();
        auto* lib = new host::PluginLibrary();
        lib->Open(VEY_PLUGIN_PATH);
        return lib;
    }();
    return *library;
}

// Fails the current test with the loader's message when the plugin did not load.
#define HOSTTEST_REQUIRE_PLUGIN()                                                             \
    ASSERT_TRUE(::hosttest::Plugin().IsOpen()) << "cannot load " VEY_PLUGIN_PATH ": "         \
                                               << ::hosttest::Plugin().Error()

// A 4.5 core context current for the suite.
class GLSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gl = std::make_unique<host::HeadlessGL>();
        if (!gl->Create(4, 5)) {
            glError = gl->Error();
            gl.reset();
        }
    }
    static void TearDownTestSuite() { gl.reset(); }

    void SetUp() override {
        ASSERT_TRUE(gl) << "no headless GL context: " << glError;
        ASSERT_TRUE(gl->MakeCurrent());
    }

    static std::unique_ptr<host::HeadlessGL> gl;
    static std::string glError;
};

inline std::unique_ptr<host::HeadlessGL> GLSuite::gl;
inline std::string GLSuite::glError;

// The whole result word: a 64-bit host must see the upper half zeroed.
inline uint64_t Word(FFMixed m) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m.PointerValue)); }

}  // namespace hosttest

// Shared by the host tests: the built plugin, loaded once per process as a
// host loads it, and a headless GL context per test suite.
#pragma once

#include <gtest/gtest.h>


#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/HeadlessGL.h"
#include "host/PluginLibrary.h"
#include "tests/host/TestSystem.h"
#include "tests/support/TestPlugin.h"

namespace hosttest {

namespace fs = std::filesystem;

// The plugin stays loaded for the whole run: unloading and reloading would
// reset its process-wide state between tests in an order-dependent way.
inline host::PluginLibrary& Plugin() {
    static host::PluginLibrary* library = [] {
        PrepareEnvironment();
        auto* lib = new host::PluginLibrary();
        lib->Open(testsupport::PluginPath());
        return lib;
    }();
    return *library;
}

// Fails the current test with the loader's message when the plugin did not load.
#define HOSTTEST_REQUIRE_PLUGIN()                                                             \
    ASSERT_TRUE(::hosttest::Plugin().IsOpen()) << "cannot load " << testsupport::PluginPath() << ": " \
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

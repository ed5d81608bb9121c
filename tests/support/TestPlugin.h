// The plugin file the suites drive: $VEY_TEST_PLUGIN when set, else the one
// this build made (VEY_PLUGIN_PATH), so one suite serves every build of the
// plugin (the macOS slice run here through VeyTavlinMac.so among them).
// Header-only, so test executables that link different support libraries
// share it.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string PluginPath() {
    const char* named = std::getenv("VEY_TEST_PLUGIN");
    return named && *named ? named : VEY_PLUGIN_PATH;
}

}  // namespace testsupport

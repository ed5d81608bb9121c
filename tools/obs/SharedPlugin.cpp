#include "tools/obs/SharedPlugin.h"

#include <dlfcn.h>
#include <obs-module.h>

#include <cstdlib>
#include <memory>

namespace veyobs {

namespace {

std::shared_ptr<SharedPlugin> g_plugin;

// $VEY_TAVLIN_PLUGIN, else VeyTavlin.so in the folder this module was loaded
// from (bin/64bit/ of the plugin's folder), so installing is copying one folder.
std::string PluginPath() {
    const char* named = std::getenv("VEY_TAVLIN_PLUGIN");
    if (named && *named) return named;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PluginPath), &info) || !info.dli_fname) return "VeyTavlin.so";
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/VeyTavlin.so";
}

}  // namespace

bool SharedPlugin::Load() {
    std::shared_ptr<SharedPlugin> plugin(new SharedPlugin());
    if (!plugin->Open()) return false;
    g_plugin = std::move(plugin);
    return true;
}

void SharedPlugin::Unload() { g_plugin.reset(); }

std::shared_ptr<SharedPlugin> SharedPlugin::Get() { return g_plugin; }

SharedPlugin::~SharedPlugin() {
    if (initialised) library.Deinitialise();
}

bool SharedPlugin::Open() {
    // The plugin reads FX_DEMO_CLOCK at its first frame: with it the effect's
    // clock is the host time the filter sends (OBS's frame clock), not the wall clock.
    setenv("FX_DEMO_CLOCK", "1", 0);
    const std::string path = PluginPath();
    const std::string failure = library.OpenEffect(path);
    initialised = failure.empty();
    if (!initialised) {
        blog(LOG_ERROR, "[vey-tavlin] %s", failure.c_str());
        return false;
    }
    blog(LOG_INFO, "[vey-tavlin] driving %s", path.c_str());
    return true;
}

const std::vector<Control>& SharedPlugin::Controls() {
    std::call_once(controlsRead, [this] {
        std::vector<host::ParameterInfo> rows;
        obs_enter_graphics();
        if (gs_get_context()) {  // none before OBS has set up its video
            FFGLViewportStruct viewport{0, 0, 16, 16};
            const FFMixed made = library.CallPointer(FF_INSTANTIATE_GL, &viewport);
            if (!host::IsNullOrFail(made)) {
                rows = library.Parameters(made.PointerValue);
                library.CallUInt(FF_DEINSTANTIATE_GL, 0, made.PointerValue);
            }
        }
        obs_leave_graphics();
        if (rows.empty()) rows = library.Parameters();
        controls = MakeControls(rows);
        if (controls.empty()) blog(LOG_ERROR, "[vey-tavlin] the plugin gives no parameter table");
    });
    return controls;
}

}  // namespace veyobs

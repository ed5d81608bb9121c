#include "tools/frei0r/SharedPlugin.h"

#include <dlfcn.h>

#include <cstdlib>

#include "host/HeadlessGL.h"
#include "host/PluginInstance.h"
#include "tools/frei0r/ContextBinding.h"
#include "tools/frei0r/Notice.h"

namespace veyfrei0r {

namespace {

std::mutex g_mutex;
SharedPlugin* g_plugin = nullptr;
int g_users = 0;

}  // namespace

std::string PluginPath() {
    const char* named = std::getenv("VEY_TAVLIN_PLUGIN");
    if (named && *named) return named;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PluginPath), &info) || !info.dli_fname) return "VeyTavlin.so";
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/VeyTavlin.so";
}

SharedPlugin& SharedPlugin::Get() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_plugin) g_plugin = new SharedPlugin();
    return *g_plugin;
}

SharedPlugin& SharedPlugin::Hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_plugin) g_plugin = new SharedPlugin();
    ++g_users;
    return *g_plugin;
}

void SharedPlugin::Drop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users == 0 || --g_users > 0) return;
    delete g_plugin;
    g_plugin = nullptr;
}

SharedPlugin::SharedPlugin() {
    Load();
    if (!Usable()) SayOnce(failure + "; frames pass through unchanged");
}

SharedPlugin::~SharedPlugin() {
    if (initialised) library.Deinitialise();
}

void SharedPlugin::Load() {
    // The plugin reads FX_DEMO_CLOCK once, at its first frame: with it the
    // effect's clock follows the frame times the editor sends, so a render
    // is the same every time and scrubbing shows the same picture.
    setenv("FX_DEMO_CLOCK", "1", 0);
    failure = library.OpenEffect(PluginPath());
    if (!failure.empty()) return;
    initialised = true;
    ReadParameters();
}

void SharedPlugin::ReadParameters() {
    // Display names come from an instance, and an instance needs GL; without
    // GL the plugin's own names stand in (frames pass through then anyway).
    std::vector<host::ParameterInfo> rows;
    {
        ContextBinding binding;
        host::HeadlessGL gl;
        if (gl.Create(4, 1, false)) {
            std::lock_guard<std::mutex> lock(calls);
            host::PluginInstance instance(library, 16, 16);
            if (instance.IsValid()) rows = library.Parameters(instance.Handle());
        }
    }
    if (rows.empty()) rows = library.Parameters();
    if (rows.empty()) {
        failure = library.Path() + " gives no parameter table: " + library.Error();
        return;
    }
    parameters = MapParameters(rows);
}

}  // namespace veyfrei0r

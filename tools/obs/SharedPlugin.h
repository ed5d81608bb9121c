// The FFGL plugin the whole module shares: VeyTavlin.so beside the module (or
// the file $VEY_TAVLIN_PLUGIN names), loaded once with the host clock switched
// on, its controls read once in OBS's own GL context.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"
#include "tools/obs/Controls.h"

namespace veyobs {

class SharedPlugin {
public:
    // At module load; false (with the reason in OBS's log) when the plugin
    // cannot be used, and the module then registers nothing.
    static bool Load();
    // At module unload. OBS unloads modules before it destroys the last
    // sources, so live filters hold the plugin too; the last holder
    // de-initialises it and unloads the file.
    static void Unload();
    // The module's plugin; null once unloaded.
    static std::shared_ptr<SharedPlugin> Get();
    ~SharedPlugin();

    const host::PluginLibrary& Library() const { return library; }
    // The parameter table as controls. Display names need an instance and an
    // instance needs GL, so the table is read at first use inside OBS's
    // graphics context (the plugin's own names stand in without one).
    const std::vector<Control>& Controls();

private:
    SharedPlugin() = default;
    bool Open();

    host::PluginLibrary library;
    bool initialised = false;
    std::once_flag controlsRead;
    std::vector<Control> controls;
};

}  // namespace veyobs

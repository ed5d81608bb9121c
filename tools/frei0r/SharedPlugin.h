// The FFGL plugin as the whole process shares it: found beside the filter
// (or named by VEY_TAVLIN_PLUGIN), loaded once with the host clock switched
// on, its parameter table read as frei0r presents it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"
#include "tools/frei0r/ParameterMap.h"

namespace veyfrei0r {

class SharedPlugin {
public:
    // The process's plugin, loaded on first use; loading never throws, a
    // plugin that cannot be used says why through Failure().
    static SharedPlugin& Get();
    // Get() for a user: f0r_init calls and live filter instances. The last
    // Drop() unloads the plugin, so a host that unloads the filter leaves
    // nothing of it behind.
    static SharedPlugin& Hold();
    static void Drop();

    bool Usable() const { return failure.empty(); }
    const std::string& Failure() const { return failure; }
    const host::PluginLibrary& Library() const { return library; }
    const std::vector<Frei0rParameter>& Parameters() const { return parameters; }
    // The plugin keeps process-wide state made for a single render thread
    // (shared targets, pass timings), so its GL calls are serialised here.
    std::mutex& CallMutex() { return calls; }

    SharedPlugin(const SharedPlugin&) = delete;
    SharedPlugin& operator=(const SharedPlugin&) = delete;

private:
    SharedPlugin();
    ~SharedPlugin();
    void Load();
    void ReadParameters();

    host::PluginLibrary library;
    bool initialised = false;
    std::vector<Frei0rParameter> parameters;
    std::string failure;
    std::mutex calls;
};

// Where the plugin is looked for: $VEY_TAVLIN_PLUGIN, else VeyTavlin.so in
// the folder this filter was loaded from.
std::string PluginPath();

}  // namespace veyfrei0r

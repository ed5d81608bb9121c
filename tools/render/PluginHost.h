// The host side of a render: a headless GL context, the plugin file loaded
// and checked as an FFGL 2.x effect, and instances driven frame by frame the
// way a live host drives them (time, beat, parameters, one input texture,
// the host's framebuffer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tools/render/Parameters.h"
#include "tools/render/PixelOps.h"

namespace render {

// Sets or clears FX_DEMO_CLOCK for this process; call before any frame.
void SetDemoClock(bool on);

// Bar phase at a host time for a tempo, four beats to the bar.
double BarPhase(double seconds, double bpm);

class PluginHost {
public:
    // Throws RenderError: no such file, not an FFGL plugin, not FFGL 2.x, not
    // an effect, no GL context.
    explicit PluginHost(const std::string& pluginPath);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    host::PluginLibrary& Library() { return library; }
    const std::string& Path() const { return path; }
    const std::string& Name() const { return name; }
    // The parameter table read through an instance (display names need one).
    const ParameterTable& Table() const { return *table; }
    // Reads the table with the given instance, once.
    void ReadTable(host::PluginInstance& instance);

private:
    std::string path;
    std::string name;
    host::HeadlessGL gl;
    host::PluginLibrary library;
    bool initialised = false;
    std::unique_ptr<ParameterTable> table;
};

// One instance at a fixed size with its own input texture and target.
class EffectRun {
public:
    // Throws RenderError when the plugin refuses the instance.
    EffectRun(PluginHost& host, uint32_t width, uint32_t height);
    ~EffectRun();
    EffectRun(const EffectRun&) = delete;
    EffectRun& operator=(const EffectRun&) = delete;

    host::PluginInstance& Instance() { return *instance; }
    // Code 8 for each setting; throws when the plugin refuses one.
    void Apply(const std::vector<ParameterSetting>& settings);
    // Codes 20 and 38 for a host time, then code 17 on the input. Returns the
    // seconds the plugin took, its GPU work finished. Throws when the plugin
    // fails the frame. The result is read back with ReadResult.
    double Process(const Image& input, double hostSeconds, double bpm);
    void ReadResult(Image& out);
    // The first break of the host GL contract seen, for a warning.
    const std::string& ContractProblem() const { return contractProblem; }

private:
    PluginHost& host;
    uint32_t width, height;
    std::unique_ptr<host::PluginInstance> instance;
    host::InputTexture input;
    host::RenderTarget target;
    int64_t frames = 0;
    std::string contractProblem;
};

}  // namespace render

// One frei0r instance: its own headless GL context and one instance of the
// FFGL plugin, driven the way a host drives it. Editors call from worker
// threads, not always the same one; every call takes the instance's lock,
// and the context is current only for the duration of a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "tools/frei0r/SharedPlugin.h"
#include "tools/render/PixelOps.h"

namespace veyfrei0r {

class Filter {
public:
    // Null for a size of zero or one larger than the GL implementation takes.
    // Any other failure (no GL, no plugin, refused instance) gives a filter
    // that passes frames through, having said why once.
    static std::unique_ptr<Filter> Create(uint32_t width, uint32_t height);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // frei0r values in 0..1 by frei0r index. Out-of-range indices are
    // ignored, NaN is ignored, other values are clamped.
    void SetParameter(int index, double value);
    std::optional<double> GetParameter(int index) const;

    // One frame: straight-alpha RGBA rows, top row first, width * 4 bytes
    // each. seconds is the frame's time on the editor's timeline.
    void Update(double seconds, const uint32_t* in, uint32_t* out);

    // Copies the frame unchanged.
    void PassThrough(const uint32_t* in, uint32_t* out) const;

    // Seconds the last frame took in Update, and the part of it spent in the
    // plugin (parameters, time, process, its GPU work finished); the rest is
    // the bridge: conversions, upload and read-back.
    struct FrameTimes {
        double total = 0;
        double plugin = 0;
    };
    FrameTimes LastFrameTimes() const;

    // Whether frames go through the plugin (false: passed through).
    bool Live() const { return instance != nullptr; }
    // The value the plugin holds for its parameter index (code 9), after the
    // values set since the last frame have been sent.
    std::optional<float> PluginParameter(uint32_t pluginIndex);

private:
    Filter(uint32_t width, uint32_t height);
    bool Start();
    void SendParameters();

    const uint32_t width, height;
    SharedPlugin& plugin;
    mutable std::mutex mutex;
    std::vector<double> values;  // by frei0r index, as the editor set them
    std::vector<bool> pending;   // set since the last frame
    host::HeadlessGL gl;
    std::unique_ptr<host::PluginInstance> instance;
    host::InputTexture input;
    host::RenderTarget target;
    render::Image frame;
    FrameTimes times;
};

}  // namespace veyfrei0r

// One "Vey Tavlin" filter on a source. Each frame, on OBS's graphics thread:
// the source rendered into a premultiplied RGBA target bottom row first (the
// orientation an FFGL plugin works in) and its bytes copied into a plain RGBA8
// texture, the plugin run on that texture into another target, the result
// drawn back the right way up with premultiplied blending. Settings arrive on
// any thread and reach the plugin at the next frame.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/obs/SharedPlugin.h"

namespace veyobs {

class Filter {
public:
    Filter(obs_source_t* self, obs_data_t* settings);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void Update(obs_data_t* settings);
    void Tick(float seconds) { hostTime += seconds; }
    void Render();

private:
    // The instance exists at width x height (made, or resized by the FFGL resize call).
    bool Prepare(uint32_t width, uint32_t height);
    void RenderInput(uint32_t width, uint32_t height);
    // Texels of one target into another of the same size, as they are.
    static void Copy(gs_texrender_t* from, gs_texrender_t* to, uint32_t width, uint32_t height);
    bool RunPlugin(uint32_t width, uint32_t height);
    void DrawResult(uint32_t width, uint32_t height);
    void ReleaseGL();

    obs_source_t* self;
    const std::shared_ptr<SharedPlugin> plugin;
    gs_texrender_t* captured = nullptr;  // the source as OBS draws it (sRGB-capable)
    gs_texrender_t* input = nullptr;     // the same bytes in plain RGBA8 for the plugin
    gs_texrender_t* output = nullptr;
    void* instance = nullptr;
    uint32_t width = 0, height = 0;
    bool refused = false;  // the plugin failed this size; frames pass through until it changes

    std::mutex settingsMutex;
    std::vector<float> values;  // per control, what the plugin takes
    bool valuesChanged = true;

    double hostTime = 0.0;  // OBS's frame clock: the sum of this filter's ticks
    std::atomic<double> sentTime{0.0};  // the host time of the last frame processed; read from any thread
};

}  // namespace veyobs

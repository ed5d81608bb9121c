// The OBS module: one video filter, "Vey Tavlin", that runs the FFGL plugin
// inside OBS's own OpenGL context. Nothing may unwind into OBS: a callback
// that throws leaves the frame to pass through.
#include <obs-module.h>

#include <memory>

#include "tools/obs/Filter.h"
#include "tools/obs/SharedPlugin.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vey-tavlin", "en-US")

using veyobs::Filter;
using veyobs::SharedPlugin;

namespace {

const char* Name(void*) { return obs_module_text("VeyTavlin"); }

void* Create(obs_data_t* settings, obs_source_t* source) {
    // Filter's constructor uses the plugin pointer at once through Update, so a null one has to be
    // stopped here.
    if (!SharedPlugin::Get()) return nullptr;
    try {
        return new Filter(source, settings);
    } catch (...) {
        return nullptr;
    }
}

// The destructor enters the graphics context itself before it releases GL objects, so nothing
// needs to be entered here.
void Destroy(void* data) { delete static_cast<Filter*>(data); }

void Update(void* data, obs_data_t* settings) {
    try {
        static_cast<Filter*>(data)->Update(settings);
    } catch (...) {
    }
}

void Defaults(obs_data_t* settings) {
    try {
        // The local shared_ptr keeps the plugin alive while its control list is in use. The first
        // call of Controls may enter the graphics context to read the table.
        if (const auto plugin = SharedPlugin::Get()) veyobs::SetDefaults(settings, plugin->Controls());
    } catch (...) {
    }
}

obs_properties_t* Properties(void*) {
    obs_properties_t* properties = obs_properties_create();
    try {
        if (const auto plugin = SharedPlugin::Get()) veyobs::AddProperties(properties, plugin->Controls());
    } catch (...) {
    }
    // Returned even after an exception, with whatever properties were added by then; OBS takes
    // ownership.
    return properties;
}

// Adds to the host time that the next processed frame sends to the plugin.
void Tick(void* data, float seconds) { static_cast<Filter*>(data)->Tick(seconds); }

void Render(void* data, gs_effect_t*) {
    auto* filter = static_cast<Filter*>(data);
    try {
        filter->Render();
    } catch (...) {
    }
}

}  // namespace

bool obs_module_load(void) {
    // If the plugin cannot be opened, no source is registered and OBS is told that the module
    // failed to load.
    if (!SharedPlugin::Load()) return false;
    obs_source_info info{};
    info.id = "vey_tavlin_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = Defaults;
    info.get_properties = Properties;
    info.video_tick = Tick;
    info.video_render = Render;
    obs_register_source(&info);
    return true;
}

// Drops only the module's own reference. A filter that still exists holds another, so the plugin
// is deinitialised when the last one goes.
void obs_module_unload(void) { SharedPlugin::Unload(); }

MODULE_EXPORT const char* obs_module_description(void) {
    return "Vey Tavlin: turns a keyed subject into an animated composition of bordered tiles";
}

// The plugin's parameters as OBS properties: a slider over each range
// parameter's own range, a list of each option parameter's labels. A setting
// is keyed by the parameter's display name and holds what the user sees (the
// value in range, the option's position); ToPlugin gives what the plugin takes.
#pragma once

#include <obs-module.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

namespace veyobs {

struct Control {
    uint32_t index = 0;  // the plugin's own index
    std::string name;    // display name (the plugin's name when it has none)
    bool isOption = false;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;  // range parameters
    std::vector<host::ParameterOption> options;                 // option parameters
    long long defaultOption = 0;

    // The plugin's value for this control's setting (clamped, or the chosen option's value).
    float ToPlugin(obs_data_t* settings) const;
};

// Range and option rows, in the plugin's order; text and file rows have no control.
std::vector<Control> MakeControls(const std::vector<host::ParameterInfo>& rows);

void AddProperties(obs_properties_t* properties, const std::vector<Control>& controls);
void SetDefaults(obs_data_t* settings, const std::vector<Control>& controls);

}  // namespace veyobs

// The plugin's parameters as frei0r editors expect them: every one a double
// in 0..1, named by its display name and explained by the parameter guide
// (tools/guide/). A range parameter maps linearly onto
// its range; an option parameter picks option round(v * (n - 1)).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

namespace veyfrei0r {

struct Frei0rParameter {
    uint32_t index = 0;       // the plugin's own index
    std::string name;         // display name (the plugin's name when it has none)
    std::string explanation;  // what it does (tools/guide/), then the range or the option labels with their positions
    bool isOption = false;
    float minimum = 0.0f, maximum = 1.0f;  // range parameters
    std::vector<float> optionValues;       // option parameters: what the plugin takes for each
    double defaultValue = 0.0;             // the plugin's default, mapped into 0..1

    // A frei0r value as the parameter holds it: clamped to 0..1, and for an
    // option the value of the option it picks. The caller drops NaN.
    double Normalise(double value) const;
    // The plugin's value for a frei0r value (normalised first).
    float ToPlugin(double value) const;
    // The frei0r value of a plugin value.
    double FromPlugin(float value) const;
};

// Range and option rows of the plugin's table, in the plugin's order; rows of
// other kinds (text, file) have no frei0r double and are left out.
std::vector<Frei0rParameter> MapParameters(const std::vector<host::ParameterInfo>& rows);

}  // namespace veyfrei0r

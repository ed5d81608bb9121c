/*
 * Builds one Control per usable plugin parameter and carries its value between OBS settings and
 * the plugin. MakeControls sets the ranges, option lists and defaults that the other functions
 * rely on. AddProperties and SetDefaults must use the same key and number kind that ToPlugin
 * reads: an integer position for an option, a double for a range.
 */
#include "tools/obs/Controls.h"

#include <algorithm>
#include <cmath>

namespace veyobs {

float Control::ToPlugin(obs_data_t* settings) const {
    if (!isOption) {
        const double v = obs_data_get_double(settings, name.c_str());
        // NaN is tested first because std::clamp would return it unchanged: its comparisons with
        // NaN are all false.
        return std::isnan(v) ? defaultValue : std::clamp(static_cast<float>(v), minimum, maximum);
    }
    const long long last = static_cast<long long>(options.size()) - 1;
    // A stored position outside the list goes to the nearest end: with five options, 7 picks
    // option 4 and -1 picks option 0. The list has at least one entry, since MakeControls sets
    // isOption only for a row that has options.
    return options[std::clamp(obs_data_get_int(settings, name.c_str()), 0LL, last)].value;
}

std::vector<Control> MakeControls(const std::vector<host::ParameterInfo>& rows) {
    std::vector<Control> controls;
    for (const host::ParameterInfo& row : rows) {
        Control c;
        c.index = row.index;
        c.name = row.hasDisplayName && !row.displayName.empty() ? row.displayName : row.name;
        if (row.type == FF_TYPE_OPTION && !row.options.empty()) {
            c.isOption = true;
            c.options = row.options;
            // The default is an option's value; its position is what the list holds.
            auto distance = [&](const host::ParameterOption& o) { return std::fabs(o.value - row.defaultValue); };
            // The closest value is taken instead of an exact float match. On a tie the earlier
            // option wins.
            const auto nearest = std::min_element(c.options.begin(), c.options.end(), [&](const auto& a, const auto& b) {
                return distance(a) < distance(b);
            });
            c.defaultOption = nearest - c.options.begin();
        } else if (row.type == FF_TYPE_STANDARD) {
            if (row.hasRange) c.minimum = row.range.min, c.maximum = row.range.max;
            c.defaultValue = std::clamp(row.defaultValue, c.minimum, c.maximum);
        } else {
            // An option row without any options also ends up here and gets no control.
            continue;
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

void AddProperties(obs_properties_t* properties, const std::vector<Control>& controls) {
    for (const Control& c : controls) {
        // Only the label is translated; the setting's key stays the untranslated name, so saved
        // settings survive a change of language.
        const char* label = obs_module_text(c.name.c_str());
        if (c.isOption) {
            obs_property_t* list =
                obs_properties_add_list(properties, c.name.c_str(), label, OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
            for (size_t i = 0; i < c.options.size(); ++i)
                obs_property_list_add_int(list, obs_module_text(c.options[i].label.c_str()), static_cast<long long>(i));
        } else {
            // A thousand steps over any range: 0.00038 for Tile Size
            // (0.02 .. 0.4), a third of a degree for Drift Angle.
            const double step = (c.maximum - c.minimum) / 1000.0;
            obs_properties_add_float_slider(properties, c.name.c_str(), label, c.minimum, c.maximum, step);
        }
    }
}

void SetDefaults(obs_data_t* settings, const std::vector<Control>& controls) {
    for (const Control& c : controls) {
        if (c.isOption)
            obs_data_set_default_int(settings, c.name.c_str(), c.defaultOption);
        else
            obs_data_set_default_double(settings, c.name.c_str(), c.defaultValue);
    }
}

}  // namespace veyobs

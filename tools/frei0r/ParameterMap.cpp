/*
 * Turns the plugin's parameter table into frei0r parameters, which are all numbers from 0 to 1,
 * and converts values both ways. Ranges are scaled linearly, while options are spread evenly over
 * 0..1 and picked by rounding. MapParameters fills in the range or options that the conversions
 * then rely on.
 */
#include "tools/frei0r/ParameterMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/guide/ParameterGuide.h"

namespace veyfrei0r {

namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The option a frei0r value picks.
size_t OptionOf(double value, size_t count) {
    // Also keeps count - 1 from wrapping round when the list is empty.
    if (count < 2) return 0;
    const double clamped = std::min(1.0, std::max(0.0, value));
    // With three options, 0.6 gives 1.2 and picks option 1; 0.25 gives 0.5, which lround takes up
    // to option 1.
    return static_cast<size_t>(std::lround(clamped * static_cast<double>(count - 1)));
}

}  // namespace

double Frei0rParameter::Normalise(double value) const {
    const double clamped = std::min(1.0, std::max(0.0, value));
    if (!isOption) return clamped;
    return guide::OptionPosition(OptionOf(clamped, optionValues.size()), optionValues.size());
}

// For a range of -1 to 3, 0.25 gives -1 + 0.25 * 4 = 0. An option parameter without options gives
// 0.
float Frei0rParameter::ToPlugin(double value) const {
    if (isOption) return optionValues.empty() ? 0.0f : optionValues[OptionOf(value, optionValues.size())];
    const double t = std::min(1.0, std::max(0.0, value));
    return static_cast<float>(minimum + t * (static_cast<double>(maximum) - minimum));
}

double Frei0rParameter::FromPlugin(float value) const {
    if (isOption) {
        const auto it = std::find(optionValues.begin(), optionValues.end(), value);
        // A value that equals no option exactly falls back to the first one.
        const size_t option = it == optionValues.end() ? 0 : static_cast<size_t>(it - optionValues.begin());
        return guide::OptionPosition(option, optionValues.size());
    }
    const double span = static_cast<double>(maximum) - minimum;
    // Written as a negation so that a NaN span is caught along with an empty or reversed range,
    // before the division.
    if (!(span > 0.0)) return 0.0;
    return std::min(1.0, std::max(0.0, (value - static_cast<double>(minimum)) / span));
}

std::vector<Frei0rParameter> MapParameters(const std::vector<host::ParameterInfo>& rows) {
    std::vector<Frei0rParameter> out;
    for (const host::ParameterInfo& row : rows) {
        Frei0rParameter p;
        // Other parameter types are skipped below, so a row's place in the result can differ from
        // its plugin index, which is therefore kept.
        p.index = row.index;
        p.name = row.hasDisplayName && !row.displayName.empty() ? row.displayName : row.name;
        if (row.type == FF_TYPE_OPTION) {
            p.isOption = true;
            std::vector<std::string> labels;
            for (const host::ParameterOption& o : row.options) {
                p.optionValues.push_back(o.value);
                labels.push_back(o.label);
            }
            p.explanation = "One of: " + guide::OptionPositions(labels);
        } else if (row.type == FF_TYPE_STANDARD) {
            p.minimum = row.range.min;
            p.maximum = row.range.max;
            p.explanation = p.name + " from " + Number(p.minimum) + " (at 0) to " + Number(p.maximum) + " (at 1)";
        } else {
            continue;
        }
        // What the parameter does first, then how 0..1 reaches it.
        if (const guide::ParameterNote* note = guide::Find(row.name))
            p.explanation = guide::Paragraph(*note) + " " + p.explanation;
        // Has to follow the branches above, as FromPlugin reads the range or options they set. A
        // default of 1 in 0..4 becomes 0.25.
        p.defaultValue = p.FromPlugin(row.defaultValue);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace veyfrei0r

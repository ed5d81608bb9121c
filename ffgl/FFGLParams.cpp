/*
 * Implements how range and option parameters accept, limit and show a value. SetValue refuses
 * non-finite input and leaves the old value in place; limits are applied on each read by
 * GetClampedValue, while the display text comes from the stored value.
 */
#include "ffgl/FFGLParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffgl {

// The constructor is private, so std::make_shared cannot be used.
std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, RangeStruct range) {
    return std::shared_ptr<ParamRange>(new ParamRange(std::move(name), defaultValue, range));
}

bool ParamRange::SetValue(float v) {
    // A non-finite value would poison every formula that reads the parameter.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

float ParamRange::GetClampedValue() const {
    // Ordering the ends first lets a reversed range work: with (1, 0), a stored 1.5 reads as 1.
    return std::min(std::max(value, std::min(range.min, range.max)), std::max(range.min, range.max));
}

std::string ParamRange::GetDisplayText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, const std::vector<std::string>& labels,
                                                 int defaultIndex) {
    std::vector<Option> options;
    options.reserve(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) options.push_back({labels[i], static_cast<float>(i)});
    return std::shared_ptr<ParamOption>(new ParamOption(std::move(name), std::move(options), defaultIndex));
}

bool ParamOption::SetValue(float v) {
    if (!std::isfinite(v)) return false;
    // A value whose integer part names no option selects the first one; any
    // other value is kept as sent.
    const double index = std::trunc(static_cast<double>(v));
    // With three options, 2.7 is kept and selects option 2, while 3.0 becomes 0.
    value = (index >= 0.0 && index < static_cast<double>(options.size())) ? v : 0.0f;
    return true;
}

float ParamOption::GetClampedValue() const {
    if (options.empty()) return value;
    return std::min(std::max(value, options.front().value), options.back().value);
}

std::string ParamOption::GetDisplayText() const {
    const int i = GetIndex();
    // The default index is not checked at construction, so it may name no option.
    if (i >= 0 && i < static_cast<int>(options.size())) return options[static_cast<size_t>(i)].label;
    return std::string();
}

}  // namespace ffgl

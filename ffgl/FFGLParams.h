// Parameter objects of the registry: a name that is also the GLSL uniform name,
// a kind, a default and a display name. Values are stored as sent by the host
// and used clamped to the declared range.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace ffgl {

class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name; }
    const std::string& GetDisplayName() const { return displayName; }
    void SetDisplayName(std::string text) { displayName = std::move(text); }

    virtual FFParamType GetType() const = 0;
    float GetDefault() const { return defaultValue; }
    // What the host sent (and reads back).
    float GetValue() const { return value; }
    // What the effect uses: the value clamped to the declared range, so a host
    // that sends 0..1 for every parameter cannot push a formula past its ends.
    virtual float GetClampedValue() const = 0;
    // Stores a value from the host; false when the value cannot be taken.
    virtual bool SetValue(float v) = 0;
    // The text a host shows for the current value.
    virtual std::string GetDisplayText() const = 0;
    virtual RangeStruct GetRange() const { return {0.0f, 1.0f}; }

protected:
    Param(std::string name, float defaultValue)
        : name(std::move(name)), displayName(this->name), defaultValue(defaultValue), value(defaultValue) {}

    std::string name;
    std::string displayName;
    float defaultValue;
    float value;
};

// A continuous parameter whose value lives in its own (min, max) range. Values
// outside the range are kept: the host decides what it sends.
class ParamRange : public Param {
public:
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, RangeStruct range);

    FFParamType GetType() const override { return FF_TYPE_STANDARD; }
    float GetClampedValue() const override;
    bool SetValue(float v) override;
    std::string GetDisplayText() const override;
    RangeStruct GetRange() const override { return range; }

private:
    ParamRange(std::string name, float defaultValue, RangeStruct range)
        : Param(std::move(name), defaultValue), range(range) {}
    RangeStruct range;
};

// A choice among labelled options; the value is the option index.
class ParamOption : public Param {
public:
    struct Option {
        std::string label;
        float value;
    };

    // Each label gets the value of its index.
    static std::shared_ptr<ParamOption> Create(std::string name, const std::vector<std::string>& labels,
                                               int defaultIndex);

    FFParamType GetType() const override { return FF_TYPE_OPTION; }
    // Clamped to the first and last option's values.
    float GetClampedValue() const override;
    bool SetValue(float v) override;
    std::string GetDisplayText() const override;
    const std::vector<Option>& GetOptions() const { return options; }
    // The option the current value selects (its integer part).
    int GetIndex() const { return static_cast<int>(value); }

private:
    ParamOption(std::string name, std::vector<Option> options, int defaultIndex)
        : Param(std::move(name), static_cast<float>(defaultIndex)), options(std::move(options)) {}
    std::vector<Option> options;
};

// How code that reads a parameter holds it: fixed when the parameter is
// registered, read without a name or a second copy of its default. The
// registry that issued it owns the parameter and outlives the handle.
class ParamHandle {
public:
    ParamHandle() = default;
    explicit ParamHandle(const Param* param) : param(param) {}

    bool IsRegistered() const { return param != nullptr; }
    // The clamped value; a handle whose parameter was never registered reads 0.
    float Value() const { return param ? param->GetClampedValue() : 0.0f; }

private:
    const Param* param = nullptr;
};

}  // namespace ffgl

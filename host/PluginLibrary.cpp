/*
 * Wraps a plugin's single entry point in typed questions and copies the answers into host-side
 * structs. Requests go through Call, which gives the failure value when nothing is loaded, so a
 * closed library looks like a plugin that refuses. Failure is an empty optional, an empty table or
 * the raw failure value, depending on the reader; Identity and Parameters also put the reason in
 * error. Names and descriptions are copied out of the plugin's memory, but the extended data block
 * stays a pointer into it.
 */
#include "host/PluginLibrary.h"

#include <cstring>

namespace host {

std::string ParameterKindName(uint32_t type) {
    switch (type) {
        case FF_TYPE_STANDARD:
            return "range";
        case FF_TYPE_OPTION:
            return "option";
        case FF_TYPE_TEXT:
            return "text";
        case FF_TYPE_FILE:
            return "file";
        default:
            return "type " + std::to_string(type);
    }
}

bool IsNullOrFail(FFMixed result) {
    if (result.PointerValue == nullptr) return true;
    // A plugin that fails a pointer call answers the failure value in the low
    // word with the rest zeroed; no real record lives at that address.
    return reinterpret_cast<uintptr_t>(result.PointerValue) == FF_FAIL;
}

namespace {

// The field need not be terminated, so the scan is bounded by its size: "Glow" padded with NULs
// gives 4 characters, and 16 bytes without a NUL give all 16.
std::string FixedText(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

float FloatBits(FFMixed m) { return FFMixedToFloat(m); }

}  // namespace

void PluginLibrary::Attach(FFPlugMainFn entry, FFSetLogCallbackFn logSetter, const std::string& name) {
    // Drops any file loaded before and leaves handle null, so a later Close() has nothing to
    // unload for attached entry points.
    Close();
    error.clear();
    path = name;
    plugMain = entry;
    setLogCallback = logSetter;
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, void* instance) const {
    if (!plugMain) return FFMixedFromUInt(FF_FAIL);
    return plugMain(code, input, instance);
}

FFMixed PluginLibrary::CallUInt(uint32_t code, uint32_t value, void* instance) const {
    return Call(code, FFMixedFromUInt(value), instance);
}

FFMixed PluginLibrary::CallPointer(uint32_t code, const void* record, void* instance) const {
    return Call(code, FFMixedFromPointer(record), instance);
}

bool PluginLibrary::SetLogCallback(FFLogCallback callback) const {
    if (!setLogCallback) return false;
    setLogCallback(callback);
    return true;
}

// The steps run from load to identity check to initialisation and stop at the first that fails. A
// file that loads but fails a later step stays open until Close() or the destructor.
std::string PluginLibrary::OpenEffect(const std::string& file) {
    if (!Open(file)) return "cannot load the FFGL plugin " + file + ": " + error;
    const std::optional<PluginIdentity> id = Identity();
    if (!id || id->apiMajor != 2 || id->type != FF_EFFECT) return file + " is not an FFGL 2 effect";
    if (Initialise() != FF_SUCCESS) return file + " failed to initialise";
    return std::string();
}

FFResult PluginLibrary::Initialise() const { return CallUInt(FF_INITIALISE_V2, 0).UIntValue; }

FFResult PluginLibrary::Deinitialise() const { return CallUInt(FF_DEINITIALISE, 0).UIntValue; }

std::optional<PluginIdentity> PluginLibrary::Identity() {
    const FFMixed infoResult = CallUInt(FF_GET_INFO, 0);
    if (IsNullOrFail(infoResult)) {
        error = "the plugin gives no information record (code 0)";
        return std::nullopt;
    }
    const auto* info = static_cast<const PluginInfoStruct*>(infoResult.PointerValue);
    PluginIdentity id;
    id.apiMajor = info->APIMajorVersion;
    id.apiMinor = info->APIMinorVersion;
    std::memcpy(id.rawUniqueId, info->PluginUniqueID, sizeof id.rawUniqueId);
    std::memcpy(id.rawName, info->PluginName, sizeof id.rawName);
    id.type = info->PluginType;
    // Given an explicit length, so the identifier keeps all four bytes even when one is NUL.
    id.uniqueId.assign(id.rawUniqueId, sizeof id.rawUniqueId);
    id.name = FixedText(id.rawName, sizeof id.rawName);

    const FFMixed extResult = CallUInt(FF_GET_EXTENDED_INFO, 0);
    // The extended record is optional: without it the identity is still returned, with
    // hasExtendedInfo false and the defaults in place.
    if (!IsNullOrFail(extResult)) {
        const auto* ext = static_cast<const PluginExtendedInfoStruct*>(extResult.PointerValue);
        id.hasExtendedInfo = true;
        id.versionMajor = ext->PluginMajorVersion;
        id.versionMinor = ext->PluginMinorVersion;
        id.descriptionIsNull = ext->Description == nullptr;
        id.aboutIsNull = ext->About == nullptr;
        // A std::string must not be built from a null pointer. The flags above let a caller tell a
        // null text from an empty one.
        if (ext->Description) id.description = ext->Description;
        if (ext->About) id.about = ext->About;
        id.extendedDataSize = ext->FreeFrameExtendedDataSize;
        id.extendedDataBlock = ext->FreeFrameExtendedDataBlock;
    }
    return id;
}

uint32_t PluginLibrary::Capability(uint32_t capabilityCode) const {
    // Handed on raw, so a refused capability arrives as the failure value and must be ruled out
    // before it is used as a count.
    return CallUInt(FF_GET_PLUGIN_CAPS, capabilityCode).UIntValue;
}

PluginCapabilities PluginLibrary::Capabilities() const {
    PluginCapabilities caps;
    caps.setTime = Capability(FF_CAP_SET_TIME);
    caps.minInputs = Capability(FF_CAP_MINIMUM_INPUT_FRAMES);
    caps.maxInputs = Capability(FF_CAP_MAXIMUM_INPUT_FRAMES);
    caps.topLeftOrientation = Capability(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION);
    return caps;
}

uint32_t PluginLibrary::NumParameters() const { return CallUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue; }

std::optional<ParameterInfo> PluginLibrary::Parameter(uint32_t index, void* instance) const {
    const FFMixed nameResult = CallUInt(FF_GET_PARAMETER_NAME, index);
    // The name decides whether the row exists; without one, no further question is asked about the
    // index.
    if (IsNullOrFail(nameResult)) return std::nullopt;
    ParameterInfo p;
    p.index = index;
    p.name = static_cast<const char*>(nameResult.PointerValue);
    p.defaultValue = FloatBits(CallUInt(FF_GET_PARAMETER_DEFAULT, index));
    p.type = CallUInt(FF_GET_PARAMETER_TYPE, index).UIntValue;

    GetRangeStruct range{};
    range.parameterNumber = index;
    // On refusal the row keeps its default range of 0 to 1, and hasRange tells that fallback from
    // a plugin that really answered 0 to 1.
    if (CallPointer(FF_GET_RANGE, &range).UIntValue == FF_SUCCESS) {
        p.hasRange = true;
        p.range = range.range;
    }

    if (instance) {
        const FFMixed display = CallUInt(FF_GET_PARAMETER_DISPLAY_NAME, index, instance);
        if (!IsNullOrFail(display)) {
            p.hasDisplayName = true;
            p.displayName = static_cast<const char*>(display.PointerValue);
        }
    }

    const uint32_t count = CallUInt(FF_GET_NUM_PARAMETER_ELEMENTS, index, instance).UIntValue;
    // Without this the failure value would be taken as a count and drive the loop below.
    p.elementCount = count == FF_FAIL ? 0 : count;
    for (uint32_t e = 0; e < p.elementCount; ++e) {
        ParameterOption option;
        GetParameterElementNameStruct nameQuery{index, e};
        const FFMixed label = CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &nameQuery, instance);
        // An element without a label still gets an entry with empty text, so options[e] stays
        // element e.
        if (!IsNullOrFail(label)) option.label = static_cast<const char*>(label.PointerValue);
        GetParameterElementValueStruct valueQuery{index, e};
        option.value = FloatBits(CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &valueQuery, instance));
        p.options.push_back(std::move(option));
    }
    return p;
}

// All or nothing: one unnamed row discards those already read. With a count of 3 and no name at
// index 1, the result is empty and error says "parameter 1 of 3 has no name (code 5)". A plugin
// with zero parameters also gives an empty table, but error is then left as it was.
std::vector<ParameterInfo> PluginLibrary::Parameters(void* instance) {
    std::vector<ParameterInfo> table;
    const uint32_t count = NumParameters();
    if (count == FF_FAIL) {
        error = "the plugin refuses the parameter count (code 4)";
        return table;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<ParameterInfo> p = Parameter(i, instance);
        if (!p) {
            error = "parameter " + std::to_string(i) + " of " + std::to_string(count) + " has no name (code 5)";
            return {};
        }
        table.push_back(std::move(*p));
    }
    return table;
}

std::optional<uint32_t> PluginLibrary::FindParameter(const std::string& name) const {
    const uint32_t count = NumParameters();
    if (count == FF_FAIL) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        const FFMixed r = CallUInt(FF_GET_PARAMETER_NAME, i);
        // A nameless index is skipped and the search goes on, unlike in Parameters(). A match at
        // index 2 costs four plugin calls: one for the count and three for names.
        if (!IsNullOrFail(r) && name == static_cast<const char*>(r.PointerValue)) return i;
    }
    return std::nullopt;
}

uint32_t PluginLibrary::OptionCount(const std::string& name) const {
    const std::optional<uint32_t> index = FindParameter(name);
    if (!index) return 0;
    // Reads the complete row without an instance, so the element codes are sent with a null one.
    // The parameter's type is not looked at.
    const std::optional<ParameterInfo> info = Parameter(*index);
    return info ? info->elementCount : 0;
}

}  // namespace host

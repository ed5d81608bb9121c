// An FFGL plugin file loaded the way a live host loads it: dlopen, the two C
// exports, and typed readers for what a host asks before it instantiates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"

namespace host {

// What codes 0 and 13 report. The raw fields are kept byte for byte so a
// caller can check the exact layout (terminator, padding).
struct PluginIdentity {
    uint32_t apiMajor = 0;
    uint32_t apiMinor = 0;
    char rawUniqueId[4] = {};
    char rawName[16] = {};
    uint32_t type = 0;
    std::string uniqueId;  // the four identifier bytes
    std::string name;      // the name field up to its first NUL (or all 16 bytes)

    bool hasExtendedInfo = false;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    bool descriptionIsNull = true;
    bool aboutIsNull = true;
    std::string description;
    std::string about;
    uint32_t extendedDataSize = 0;
    const void* extendedDataBlock = nullptr;
};

// Answers of code 10 for the capabilities a host asks about.
struct PluginCapabilities {
    uint32_t setTime = 0;
    uint32_t minInputs = 0;
    uint32_t maxInputs = 0;
    uint32_t topLeftOrientation = 0;
};

struct ParameterOption {
    std::string label;  // code 35
    float value = 0.0f;  // code 36
};

// One row of the parameter table as a host reads it.
struct ParameterInfo {
    uint32_t index = 0;
    std::string name;              // code 5
    bool hasDisplayName = false;   // code 51 answered (needs an instance)
    std::string displayName;
    uint32_t type = 0;             // code 15
    float defaultValue = 0.0f;     // code 6
    bool hasRange = false;         // code 41 succeeded
    RangeStruct range{0.0f, 1.0f};
    uint32_t elementCount = 0;     // code 31 (0 when it failed)
    std::vector<ParameterOption> options;
};

// "range", "option", "text", "file" or "type <n>".
std::string ParameterKindName(uint32_t type);

// True when a pointer-returning call answered nothing usable: null, or the
// failure value in place of a pointer.
bool IsNullOrFail(FFMixed result);

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary() { Close(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the file (RTLD_NOW | RTLD_LOCAL) and resolves its exports. A path
    // without a slash is taken relative to the working directory, never
    // searched for on the library path.
    bool Open(const std::string& path);
    // Open() for a host that drives one FFGL 2 effect: also checks that the
    // file is one and initialises it (code 34). Empty when all went well,
    // else why not, as one line naming the file; the caller de-initialises
    // (code 2) before the library goes.
    std::string OpenEffect(const std::string& path);
    // Drives entry points already linked into this process, as a host would
    // through a loaded file; used where the caller needs the plugin's insides.
    void Attach(FFPlugMainFn entry, FFSetLogCallbackFn logSetter, const std::string& name);
    void Close();
    bool IsOpen() const { return plugMain != nullptr; }
    const std::string& Path() const { return path; }
    const std::string& Error() const { return error; }

    // The raw entry point; the library must be open.
    FFMixed Call(uint32_t code, FFMixed input, void* instance = nullptr) const;
    FFMixed CallUInt(uint32_t code, uint32_t value, void* instance = nullptr) const;
    FFMixed CallPointer(uint32_t code, const void* record, void* instance = nullptr) const;
    // Passes the host's log function; false when the plugin has no such export.
    bool SetLogCallback(FFLogCallback callback) const;
    bool HasLogCallbackExport() const { return setLogCallback != nullptr; }

    // Codes 34 and 2 as a host sends them after loading and before unloading.
    FFResult Initialise() const;
    FFResult Deinitialise() const;

    // Codes 0 and 13; empty (with Error() set) when code 0 answers nothing.
    std::optional<PluginIdentity> Identity();
    uint32_t Capability(uint32_t capabilityCode) const;
    PluginCapabilities Capabilities() const;

    // Code 4; the failure value when the plugin refuses.
    uint32_t NumParameters() const;
    // One row through codes 5, 6, 15, 41, 31, 35 and 36; with an instance the
    // element codes name it and code 51 fills the display name. Empty when
    // code 5 has no name for the index.
    std::optional<ParameterInfo> Parameter(uint32_t index, void* instance = nullptr) const;
    // All rows; empty with Error() set when code 4 fails or a row is missing.
    std::vector<ParameterInfo> Parameters(void* instance = nullptr);
    // Index of the first parameter named exactly so, or empty.
    std::optional<uint32_t> FindParameter(const std::string& name) const;
    // How many options the named option parameter offers; 0 when there is none.
    uint32_t OptionCount(const std::string& name) const;

private:
    void* handle = nullptr;
    FFPlugMainFn plugMain = nullptr;
    FFSetLogCallbackFn setLogCallback = nullptr;
    std::string path;
    std::string error;
};

}  // namespace host

// Parameter values by name: "--set Palette=Mono", "--set Tile_Size=0.08",
// preset files of such lines, resolved against the plugin's own table (names,
// display names, option labels) as a host reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

namespace render {

// One NAME=VALUE as the user wrote it, with where it came from for messages.
struct Assignment {
    std::string name;
    std::string value;
    std::string origin;  // "--set" or "file.txt:3"
};

// A value ready for code 8.
struct ParameterSetting {
    uint32_t index = 0;
    float value = 0.0f;
    std::string name;   // the plugin's name of the parameter
    std::string shown;  // the value as a person reads it: a label or a number
};

// "NAME=VALUE" with optional spaces around '=' and optional quotes around the
// value; throws RenderError naming origin when there is no '=' or no name.
Assignment ParseAssignment(const std::string& text, const std::string& origin);

// A preset file: one assignment per line; '#' starts a comment (outside
// quotes), blank lines are skipped, a UTF-8 byte-order mark is ignored.
// Throws UsageError for a folder or a file that cannot be opened, RenderError
// when a line is malformed or reading fails.
std::vector<Assignment> ReadPresetFile(const std::string& path);

// Case, spaces, underscores and hyphens do not matter: "tile size" finds
// "Tile_Size".
std::string NormaliseName(const std::string& text);

// What a number outside a parameter's range becomes.
enum class RangePolicy { Clamp, Refuse };

class ParameterTable {
public:
    explicit ParameterTable(std::vector<host::ParameterInfo> rows);

    const std::vector<host::ParameterInfo>& Rows() const { return rows; }
    // By exact name, then exact display name, then normalised either; null
    // when nothing matches.
    const host::ParameterInfo* Find(const std::string& name) const;
    // Throws UsageError for an unknown name, an option label that does not
    // exist, an option position past the list, a value that is not a number,
    // or a kind that cannot be set from a number. An option given as a number
    // is its position in the list, from 0. A number outside a range is
    // clamped and reported through warning, or with RangePolicy::Refuse
    // throws UsageError.
    ParameterSetting Resolve(const Assignment& assignment, std::string* warning = nullptr,
                             RangePolicy policy = RangePolicy::Clamp) const;
    // Text of a value: the option label or a short number.
    std::string Shown(const host::ParameterInfo& row, float value) const;

private:
    std::vector<host::ParameterInfo> rows;
};

// A short number for labels and messages: "0.08", "180", "1e-05".
std::string ShortNumber(double value);

}  // namespace render

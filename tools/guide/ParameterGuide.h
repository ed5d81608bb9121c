// What each of Vey Tavlin's parameters does, in words a user reads: the one
// table behind tavlin-render --list-params, the frei0r filter's explanations
// (FFmpeg, melt and GStreamer show them) and the README's parameter table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace guide {

struct ParameterNote {
    const char* name;       // the plugin's parameter name ("Tile_Size")
    const char* what;       // what it does
    const char* typical;    // values that work, and what they give
    const char* dependsOn;  // the parameters it needs set a certain way, or ""
};

// Every parameter of the plugin, in the plugin's order.
const std::vector<ParameterNote>& Notes();

// The note of a parameter by its plugin name; null for one not in the table
// (another plugin loaded with --plugin).
const ParameterNote* Find(const std::string& name);

// The note as one paragraph: "What. Typical: ... Depends on: ..."
std::string Paragraph(const ParameterNote& note);

// Where option i of n sits on a frei0r filter's 0..1 scale: i / (n - 1), so
// a value v picks option round(v * (n - 1)).
double OptionPosition(size_t option, size_t count);

// "Classic (0), Gold Frame (0.25), ..., Pastel (1)".
std::string OptionPositions(const std::vector<std::string>& labels);

}  // namespace guide

// Where tavlin-render finds what it ships with, relative to its own
// executable, so it works from any folder: installed (PREFIX/bin beside
// PREFIX/lib/vey-tavlin and PREFIX/share/vey-tavlin/presets) or in the build
// tree (build/tools beside build/VeyTavlin.so and build/share/...).
#pragma once

#include <string>
#include <vector>

namespace render {

// The folder holding this executable, empty when it cannot be told.
std::string ExecutableFolder();

// The places the plugin is looked for, best first.
std::vector<std::string> PluginCandidates(const std::string& executableFolder);

// The shipped presets' folder.
std::string PresetFolder(const std::string& executableFolder);

// The shipped looks by name ("neon-fire"), sorted.
std::vector<std::string> ShippedPresets();

// A --preset or --cell argument as a file: a path as given when it exists or
// holds a '/', else a shipped look by name ("neon-fire" or "neon-fire.txt");
// throws UsageError listing the shipped looks when there is none.
std::string PresetPath(const std::string& argument);

}  // namespace render

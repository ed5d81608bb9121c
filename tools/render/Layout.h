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

// A --preset or --cell argument as a file: a path as given when it names a
// file or holds a '/', else a shipped preset by name ("neon-fire" or
// "neon-fire.txt") when one exists, else the argument unchanged (so the
// reading names it).
std::string PresetPath(const std::string& argument);

}  // namespace render

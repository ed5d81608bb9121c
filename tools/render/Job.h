// What a render and a contact sheet share: the input chosen by the options,
// parameter resolution with warnings, and the lines printed to the user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/render/MediaInput.h"
#include "tools/render/Options.h"
#include "tools/render/Parameters.h"
#include "tools/render/Progress.h"

namespace render {

// The performer without -i, else the file.
std::unique_ptr<FrameSource> OpenInput(const Options& options);

// Resolves every assignment; a value outside its range is clamped with a
// warning (unless quiet), or refused under --strict. Throws RenderError for a
// bad one.
std::vector<ParameterSetting> ResolveSettings(const ParameterTable& table, const std::vector<Assignment>& assignments,
                                              const Options& options);

// How the performer is found, for the summary line: "key: green (#00FF00,
// similarity 0.2, blend 0.1) through chromakey", "key: luma 0.3", "key: the
// input's alpha", "key: none, Full Frame", or for an opaque input with no key
// "key: none (opaque input: all performer)". Empty for a plugin without
// Vey Tavlin's Scope and Mask_Source.
struct KeyInUse {
    std::string text;
    bool opaqueUnkeyed = false;  // the whole frame is the performer without being asked for
};
KeyInUse FindKeyInUse(const ParameterTable& table, const std::vector<ParameterSetting>& settings,
                      const Options& options, const FrameSource& source);

// The one line telling a user with opaque footage and no key why the whole
// frame is tiled and how to key it.
void NoteOpaqueInput(const std::string& input);

// "tavlin-render: warning: ..." on standard error.
void Warn(const std::string& message);

// Whether to draw the progress bar: forced on or off, else only on a terminal.
bool ProgressWanted(const Options& options);

// "frame time average 123.4 ms, worst 150.2 ms; plugin 120.1 ms a frame", or
// for a single frame "frame time 123.4 ms; plugin 120.1 ms".
std::string TimingText(const FrameStats& stats);

// The plugin file: --plugin, else $TAVLIN_PLUGIN, else the first of the
// shipped places (Layout.h) that holds one; throws RenderError naming the
// places looked at when none does.
std::string DefaultPluginPath(const Options& options);

// The whole job for a video or pictures; returns the exit code.
int RunRender(const Options& options);
// A contact sheet; returns the exit code.
int RunContactSheet(const Options& options);
// --list-params.
int ListParameters(const Options& options);

}  // namespace render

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

// "tavlin-render: warning: ..." on standard error.
void Warn(const std::string& message);

// Whether to draw the progress bar: forced on or off, else only on a terminal.
bool ProgressWanted(const Options& options);

// "frame time average 123.4 ms, worst 150.2 ms; plugin 120.1 ms a frame"
std::string TimingText(const FrameStats& stats);

// The plugin file: --plugin, else $TAVLIN_PLUGIN, else VeyTavlin.so in the
// folder above this executable's (build/tools/.. = build/).
std::string DefaultPluginPath(const Options& options);

// The whole job for a video or pictures; returns the exit code.
int RunRender(const Options& options);
// A contact sheet; returns the exit code.
int RunContactSheet(const Options& options);
// --list-params.
int ListParameters(const Options& options);

}  // namespace render

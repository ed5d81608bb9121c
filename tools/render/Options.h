// The command line of tavlin-render, in FFmpeg's habits where FFmpeg has one
// (-i, -o, -s, -r, -t, -ss, -to, -frames:v, -y, -n, -framerate, -crf).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/ChromaKey.h"
#include "tools/render/Parameters.h"
#include "tools/render/PixelOps.h"

namespace render {

enum class ProgressMode { Auto, Always, Never };

struct Options {
    std::string input;   // empty: the built-in performer
    std::string output;
    std::string plugin;  // empty: the one shipped with the executable (Layout.h)
    uint32_t width = 0, height = 0;  // 0: the input's size (performer 1280x720)
    double rate = 0;        // output frames per second; 0: the input's
    double inputRate = 0;   // -framerate: rate of an image sequence
    double start = 0;       // -ss
    double duration = -1;   // -t
    double end = -1;        // -to
    int64_t frames = -1;    // -frames:v
    bool overwrite = false;
    // Presets and --set in command-line order; later ones win.
    std::vector<Assignment> settings;
    bool strict = false;  // a value outside its range is an error, not clamped
    KeySpec key;          // --key: FFmpeg's chromakey on the input
    double lumaKey = -1;  // --luma-key: the plugin's own luma key at this level
    double bpm = 120;
    bool demoClock = true;
    Colour background{0, 0, 0};
    bool backgroundSet = false;
    int crf = -1;  // -1: the encoder's default here
    bool gifDither = true;
    bool gifPalettePerFrame = true;  // false: one palette for the whole clip

    // Contact sheet.
    bool sheet = false;
    std::vector<std::string> cells;   // preset files, one cell each
    std::vector<std::string> sweeps;  // option parameters, a cell per value
    double at = -1;                   // the input moment shown; -1: chosen from the input
    // Seconds rendered before the picture kept: the sheet's moment, or the
    // one picture made from a still.
    double warmup = 1.5;
    bool warmupSet = false;
    int columns = 0;                  // 0: chosen from the cell count

    ProgressMode progress = ProgressMode::Auto;
    bool quiet = false;
    bool listParams = false;
    bool help = false;
};

// Throws RenderError with a message naming the bad argument (a command-line
// mistake: the caller exits 2).
Options ParseOptions(int argc, const char* const* argv);

// The --help text.
std::string UsageText();

}  // namespace render

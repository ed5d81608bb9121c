// An FFmpeg filter chain (libavfilter) between a source of RGBA frames and a
// sink of one pixel format: the plumbing the GIF palettes and the chroma key
// share.
#pragma once

#include <string>

#include "tools/render/LibAv.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace render {

struct FilterEnds {
    AVFilterContext* source = nullptr;  // "buffer": RGBA frames of the given size go in here
    AVFilterContext* sink = nullptr;    // "buffersink": frames of sinkFormat come out here
};

// Builds `chain` (FFmpeg's filter-graph text between the open ends [in] and
// [out]) into `graph` and configures it. Throws RenderError starting with
// `who` and naming `filters` when any step fails.
FilterEnds BuildFilterChain(AVFilterGraph* graph, int width, int height, AVRational timeBase,
                            AVPixelFormat sinkFormat, const std::string& chain, const std::string& who,
                            const std::string& filters);

}  // namespace render

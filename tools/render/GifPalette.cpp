/*
 * Turns RGBA frames into palette frames through a libavfilter graph built in the constructor. Push
 * copies a frame in and Pull takes finished ones out, but not one for one: with a clip palette
 * nothing comes out until Close has marked the end of the input.
 */
#include "tools/render/GifPalette.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cstring>
#include <string>

#include "tools/render/FilterGraph.h"
#include "tools/render/RenderError.h"

namespace render {

namespace {

[[noreturn]] void Fail(const std::string& what, int code) {
    throw RenderError("GIF colours: " + what + (code < 0 ? " (" + AvErrorText(code) + ")" : ""));
}

// The graph between the buffer source [in] and the sink [out].
std::string GraphText(const GifPaletteSettings& s) {
    // Copy a of each frame yields the palette and copy b is mapped with it. In single mode each
    // frame gets its own palette, and new=1 makes paletteuse take up each one; in full mode the
    // palette comes at the end of the input, so the b copies are held until then.
    const std::string reserve = s.transparent ? "1" : "0";
    const std::string dither = s.dither ? "sierra2_4a" : "0";  // 0: no dithering
    return "[in]split[a][b];"
           "[a]palettegen=reserve_transparent=" + reserve + ":stats_mode=" + (s.perFrame ? "single" : "full") + "[p];"
           "[b][p]paletteuse=dither=" + dither + ":alpha_threshold=128" + (s.perFrame ? ":new=1" : "") + "[out]";
}

}  // namespace

GifPalette::GifPalette(const GifPaletteSettings& s) : width(s.width), height(s.height) {
    QuietLibAv();
    graph = avfilter_graph_alloc();
    input = av_frame_alloc();
    if (!graph || !input) throw RenderError("out of memory");
    graph->nb_threads = 1;

    const FilterEnds ends = BuildFilterChain(graph, s.width, s.height, s.timeBase, AV_PIX_FMT_PAL8, GraphText(s),
                                             "GIF colours", "palettegen and paletteuse");
    source = ends.source;
    sink = ends.sink;
}

GifPalette::~GifPalette() {
    av_frame_free(&input);
    avfilter_graph_free(&graph);
}

void GifPalette::Push(const uint8_t* rgba, int64_t pts) {
    input->format = AV_PIX_FMT_RGBA;
    input->width = width;
    input->height = height;
    input->sample_aspect_ratio = AVRational{1, 1};
    int r = av_frame_get_buffer(input, 0);
    if (r < 0) Fail("cannot allocate a frame", r);
    const size_t row = static_cast<size_t>(width) * 4;
    // linesize may include padding, so rows are copied one at a time.
    for (int y = 0; y < height; ++y)
        std::memcpy(input->data[0] + static_cast<size_t>(y) * input->linesize[0], rgba + y * row, row);
    input->pts = pts;
    // The graph takes the frame's buffer and leaves input blank.
    r = av_buffersrc_add_frame(source, input);
    av_frame_unref(input);
    if (r < 0) Fail("frame " + std::to_string(pts + 1) + " was refused", r);
}

void GifPalette::Close() {
    // A null frame tells the buffer source that the stream has ended.
    const int r = av_buffersrc_add_frame(source, nullptr);
    if (r < 0) Fail("cannot finish", r);
}

bool GifPalette::Pull(AVFrame* frame) {
    const int r = av_buffersink_get_frame(sink, frame);
    // EAGAIN means the graph needs more input, AVERROR_EOF that it has given everything. Both
    // return false, so the caller has to know whether it has called Close.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return false;
    if (r < 0) Fail("palette mapping failed", r);
    return true;
}

}  // namespace render

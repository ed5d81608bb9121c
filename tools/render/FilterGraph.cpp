/*
 * Sets up a filter graph with an RGBA buffer source, a sink held to one pixel format, and the
 * caller's chain between them. Both ends must exist before the text is parsed, so that its open
 * ends can be linked to them, and configuration comes last because it settles the formats across
 * all links. The filters belong to the caller's graph, which frees them even after a throw part
 * way.
 */
#include "tools/render/FilterGraph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
}

#include "tools/render/RenderError.h"

namespace render {

FilterEnds BuildFilterChain(AVFilterGraph* graph, int width, int height, AVRational timeBase,
                            AVPixelFormat sinkFormat, const std::string& chain, const std::string& who,
                            const std::string& filters) {
    auto fail = [&](const std::string& what, int code) {
        throw RenderError(who + ": " + what + (code < 0 ? " (" + AvErrorText(code) + ")" : ""));
    };
    FilterEnds ends;
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=" +
                             std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) + ":pixel_aspect=1/1";
    int r = avfilter_graph_create_filter(&ends.source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         graph);
    if (r < 0) fail("cannot make the frame source", r);
    r = avfilter_graph_create_filter(&ends.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    if (r < 0) fail("cannot make the frame sink", r);
    const AVPixelFormat formats[] = {sinkFormat, AV_PIX_FMT_NONE};
    if ((r = av_opt_set_int_list(ends.sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN)) < 0)
        fail(std::string("cannot ask for ") + av_get_pix_fmt_name(sinkFormat) + " frames", r);

    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        throw RenderError("out of memory");
    }
    // The names are seen from outside the chain: outputs is the source's open output, which feeds
    // [in], and inputs is the sink's open input, fed by [out]. They are duplicated because
    // avfilter_inout_free frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = ends.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = ends.sink;
    r = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    // The parser leaves in both lists whatever stayed unlinked, so they are freed before r is
    // tested.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (r < 0) fail("cannot set up " + filters, r);
    if ((r = avfilter_graph_config(graph, nullptr)) < 0) fail("cannot configure " + filters, r);
    return ends;
}

}  // namespace render

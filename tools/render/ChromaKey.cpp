/*
 * Makes pixels near a key colour transparent by running pictures one at a time through a
 * libavfilter graph. ParseKey turns the command-line text into checked numbers, the first Apply
 * has SetUp build the graph from them, and later calls reuse that graph. The one AVFrame carries
 * pixels both in and out, so it is unreferenced before each new use.
 */
#include "tools/render/ChromaKey.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/render/FilterGraph.h"
#include "tools/render/LibAv.h"
#include "tools/render/RenderError.h"

namespace render {

namespace {

// A negative code adds libav's error text to the message; 0 leaves it out, for problems found
// here.
[[noreturn]] void Fail(const std::string& what, int code) {
    throw RenderError("--key: " + what + (code < 0 ? " (" + AvErrorText(code) + ")" : ""));
}

std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

std::string Short(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A number from min to 1.
bool Fraction(const std::string& text, double min, double& out) {
    // strtod reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "0.2x" and an empty string are refused, and so are
    // "nan" and "inf".
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    if (v > 1 || v < min) return false;
    out = v;
    return true;
}

}  // namespace

std::string KeySpec::Describe() const {
    const std::string colour = Hex(rgb);
    return (name == colour ? colour : name + " (" + colour) + ", similarity " + Short(similarity) + ", blend " +
           Short(blend) + (name == colour ? "" : ")");
}

KeySpec ParseKey(const std::string& option, const std::string& text) {
    const std::string usage = option + ": expected green, blue or #RRGGBB, then optionally :SIMILARITY (0.01 to 1) "
                                       "and :BLEND (0 to 1), got \"" + text + "\"";
    KeySpec key;
    key.active = true;
    const size_t colon = text.find(':');
    // Without a colon, substr takes the whole text. "green:0.3:0.05" gives green and the rest
    // "0.3:0.05", which is split again below; a third colon would end up in the blend text and be
    // refused there.
    const std::string colour = text.substr(0, colon);
    if (colour == "green") key.rgb = 0x00FF00;
    else if (colour == "blue") key.rgb = 0x0000FF;
    else if (colour.size() == 7 && colour[0] == '#' &&
             colour.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
        key.rgb = static_cast<uint32_t>(std::strtoul(colour.c_str() + 1, nullptr, 16));
    else
        throw RenderError(usage);
    // Passing a hex colour through Hex makes it upper case, so "#00ff7f" is stored as "#00FF7F"
    // and Describe, which compares name with Hex(rgb), prints it once.
    key.name = colour[0] == '#' ? Hex(key.rgb) : colour;
    if (colon != std::string::npos) {
        const std::string rest = text.substr(colon + 1);
        const size_t second = rest.find(':');
        // The ranges chromakey itself accepts.
        if (!Fraction(rest.substr(0, second), 0.01, key.similarity)) throw RenderError(usage);
        if (second != std::string::npos && !Fraction(rest.substr(second + 1), 0, key.blend))
            throw RenderError(usage);
    }
    return key;
}

ChromaKey::~ChromaKey() {
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
}

void ChromaKey::SetUp(int w, int h) {
    QuietLibAv();
    width = w;
    height = h;
    graph = avfilter_graph_alloc();
    frame = av_frame_alloc();
    if (!graph || !frame) throw RenderError("out of memory");
    graph->nb_threads = 1;
    // chromakey works on YUV with alpha; the picture goes there and back
    // with libswscale's default BT.601 matrix, the one chromakey converts the
    // key colour with. Only parsed numbers go into the description.
    char chain[160];
    std::snprintf(chain, sizeof chain, "format=yuva444p,chromakey=color=0x%06X:similarity=%.6f:blend=%.6f,format=rgba",
                  static_cast<unsigned>(key.rgb & 0xFFFFFF), key.similarity, key.blend);
    const FilterEnds ends =
        BuildFilterChain(graph, w, h, AVRational{1, 25}, AV_PIX_FMT_RGBA, chain, "--key", "FFmpeg's chromakey filter");
    source = ends.source;
    sink = ends.sink;
}

void ChromaKey::Apply(uint8_t* rgba, int w, int h) {
    if (!graph) SetUp(w, h);
    // The buffer source was configured for the first picture's size.
    if (w != width || h != height) Fail("the picture changed size", 0);
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = w;
    frame->height = h;
    frame->sample_aspect_ratio = AVRational{1, 1};
    int r = av_frame_get_buffer(frame, 0);
    if (r < 0) Fail("cannot allocate a frame", r);
    const size_t row = static_cast<size_t>(w) * 4;
    // Copied row by row because linesize can be larger than width * 4 through alignment padding.
    for (int y = 0; y < h; ++y) std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], rgba + y * row, row);
    // The picture count serves as the timestamp. It is raised here, so the messages below number
    // the first picture 1.
    frame->pts = frames++;
    r = av_buffersrc_add_frame(source, frame);
    // On success the graph has taken the buffer; after a refusal the frame still holds it.
    // Unreferencing covers both and leaves the frame blank for the sink to fill.
    av_frame_unref(frame);
    if (r < 0) Fail("frame " + std::to_string(frames) + " was refused", r);
    // The chain holds no frames back: each one comes out as it goes in.
    if ((r = av_buffersink_get_frame(sink, frame)) < 0) Fail("frame " + std::to_string(frames) + " was not keyed", r);
    for (int y = 0; y < h; ++y) std::memcpy(rgba + y * row, frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], row);
    av_frame_unref(frame);
}

}  // namespace render

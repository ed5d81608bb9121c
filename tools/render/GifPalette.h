// Colour reduction for GIF through FFmpeg's libavfilter: palettegen makes a
// palette of up to 256 colours (for every frame, or one for the whole clip)
// and paletteuse maps each pixel to it, dithered unless told not to. Pixels
// under half alpha take the palette's transparent entry.
#pragma once

#include <cstdint>

#include "tools/render/LibAv.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace render {

struct GifPaletteSettings {
    int width = 0, height = 0;
    AVRational timeBase{1, 30};  // of the pts pushed and pulled
    bool perFrame = true;        // false: one palette, made when the clip has ended
    bool dither = true;
    bool transparent = true;     // false: every pixel is opaque; all 256 entries are colours
};

class GifPalette {
public:
    // Throws RenderError when libavfilter cannot set the graph up.
    explicit GifPalette(const GifPaletteSettings& settings);
    ~GifPalette();
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;

    // rgba: straight RGBA, rows top-down, width * 4 bytes each.
    void Push(const uint8_t* rgba, int64_t pts);
    // No more frames: the rest (with a clip palette, all of them) can be pulled.
    void Close();
    // The next PAL8 frame (palette in data[1]) into frame; false when none is ready.
    bool Pull(AVFrame* frame);

private:
    int width, height;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* input = nullptr;
};

}  // namespace render

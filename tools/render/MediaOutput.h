// Where frames go, chosen by the output's extension: MP4 (H.264, composited
// over a background colour), MOV (ProRes 4444 with alpha), WebM (VP9 with
// alpha), GIF (palettes from libavfilter; transparent, or composited over the
// background) or PNG pictures with straight alpha. Nothing appears under the output name until Finish succeeds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/PixelOps.h"

namespace render {

enum class OutputKind { Png, Mp4, Mov, WebM, Gif };

// Throws RenderError for an extension the renderer cannot write.
OutputKind OutputKindOf(const std::string& path);

struct OutputSettings {
    std::string path;
    uint32_t width = 0, height = 0;
    double rate = 30;
    int64_t expectedFrames = -1;  // -1: not known in advance
    Colour background;
    int crf = -1;
    bool gifTransparent = true;  // false: composited over background
    bool gifPalettePerFrame = true;
    bool gifDither = true;
    bool overwrite = false;
};

class FrameSink {
public:
    // Discards everything written unless Finish succeeded.
    virtual ~FrameSink() = default;
    // frame: premultiplied, bottom row first, at the settings's size.
    virtual void Write(const Image& frame) = 0;
    virtual void Finish() = 0;
    // "H.264 (libx264)", "PNG pictures out/f_0001.png .. out/f_0120.png".
    virtual std::string Describe() const = 0;
};

// Throws RenderError when the output cannot be made (folder missing, exists
// without overwrite, no encoder, odd size for 4:2:0 video).
std::unique_ptr<FrameSink> OpenSink(const OutputSettings& settings);

// Name of the n-th picture (from 1) of a PNG output.
std::string PngFrameName(const std::string& path, int64_t number, int64_t expectedFrames);

// A straight-alpha RGBA PNG written quickly (low compression); rows top-down.
// Throws RenderError naming path when it cannot be written.
void WriteFastPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* straightTopDown);

}  // namespace render

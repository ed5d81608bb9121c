// Where frames come from: the built-in performer, or any video, image or
// image sequence FFmpeg's libraries read. Every frame is delivered in the
// plugin's layout (premultiplied, bottom row first) at the output size;
// alpha is kept where the source has it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/ChromaKey.h"
#include "tools/render/PixelOps.h"

namespace render {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // One line for the summary: "clip.mov (prores, 64x36, 25 fps, alpha)".
    virtual std::string Describe() const = 0;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // Native frames per second, 0 when the source has none (a still).
    virtual double FrameRate() const = 0;
    // Seconds of material, or a negative value when unbounded (performer, still).
    virtual double Duration() const = 0;
    // One picture from a single file (an image, or a video of one frame); a
    // numbered sequence is never a still, however short.
    virtual bool Still() const = 0;
    // Whether the pictures carry alpha (their own or a key's); an opaque
    // input is all performer to a plugin that keys by alpha.
    virtual bool HasAlpha() const = 0;
    // Sets the size frames are delivered at and the output frame interval
    // used to pick the source frame for a moment. Call before FrameAt.
    virtual void Configure(uint32_t width, uint32_t height, double outputRate) = 0;
    // The picture showing at the given number of seconds from the start of
    // the source, for non-decreasing times. False past the end of the
    // material, which a frame that cannot be decoded after the first one
    // ends early (Broken() says so). Throws RenderError when the first frame
    // cannot be decoded.
    virtual bool FrameAt(double seconds, Image& out) = 0;
    // Why the material ended early ("input clip.mp4: frame 42 cannot be
    // decoded (...)"), empty while it has not.
    virtual std::string Broken() const { return std::string(); }
};

std::unique_ptr<FrameSource> OpenPerformer();

// Throws RenderError naming the problem: a missing or unreadable file, a file
// that is not video, no video stream, no decoder. inputRate (0 for the
// default) applies to image sequences. An active key is applied to every
// picture as it is decoded, before scaling.
std::unique_ptr<FrameSource> OpenMedia(const std::string& path, double inputRate, const KeySpec& key = KeySpec());

}  // namespace render

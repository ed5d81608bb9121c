// The frames one run of the looks rendered, kept in one file so a run under
// emulation and a native run can be compared afterwards; and that comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lookhost {

struct Frame {
    std::string look;
    int index = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // bottom row first, as glReadPixels gives it
};

// The file: a line "look NAME INDEX WIDTH HEIGHT" before each frame's bytes.
bool WriteFrames(const std::string& path, const std::vector<Frame>& frames);
bool ReadFrames(const std::string& path, std::vector<Frame>& frames, std::string& error);

// How far the frames of one look are from the reference frames of that look.
struct LookDifference {
    std::string look;
    size_t pixels = 0;       // over all its frames
    size_t differing = 0;    // pixels with any channel different
    size_t withinTwo = 0;    // pixels whose every channel is within 2/255
    int largest = 0;         // largest channel difference
    std::vector<size_t> differingPerFrame;
    // The first few pixels beyond 2/255, described; the first few differing
    // ones when none is beyond.
    std::vector<std::string> samples;
    double ShareWithinTwo() const { return pixels ? static_cast<double>(withinTwo) / pixels : 0.0; }
};

// Per look, in the order of the reference; fails (with an error) when the
// two sets do not hold the same frames of the same sizes.
bool CompareFrames(const std::vector<Frame>& frames, const std::vector<Frame>& reference,
                   std::vector<LookDifference>& looks, std::string& error);

}  // namespace lookhost

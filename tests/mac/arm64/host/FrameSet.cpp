/*
 * Stores rendered frames as a text header followed by raw RGBA bytes, reads them back, and
 * compares two sets pixel by pixel. The comparison pairs frames by position and gathers its counts
 * per look, so both sets must hold the same looks and sizes in the same order.
 */
#include "FrameSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lookhost {

namespace {

constexpr int kRoundingSteps = 2;
constexpr size_t kSamples = 5;

std::string DescribePixel(const Frame& frame, size_t pixel, const uint8_t* a, const uint8_t* b) {
    char text[160];
    std::snprintf(text, sizeof text, "frame %d (%zu, %zu): %u %u %u %u against %u %u %u %u", frame.index,
                  pixel % frame.width, pixel / frame.width, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace

bool WriteFrames(const std::string& path, const std::vector<Frame>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const Frame& f : frames) {
        out << "look " << f.look << ' ' << f.index << ' ' << f.width << ' ' << f.height << '\n';
        // No separator follows the pixels: the next header starts right after width * height * 4
        // bytes, so rgba must have exactly that size. The look's name must not contain whitespace,
        // since the reader splits the header on it.
        out.write(reinterpret_cast<const char*>(f.rgba.data()), static_cast<std::streamsize>(f.rgba.size()));
    }
    return static_cast<bool>(out);
}

bool ReadFrames(const std::string& path, std::vector<Frame>& frames, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    frames.clear();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream header(line);
        std::string tag;
        Frame f;
        // The size limits are checked before the buffer is allocated, which caps one frame at
        // 16384 * 16384 * 4 bytes, or 1 GiB. An empty file has no header to reject and reads as
        // zero frames.
        if (!(header >> tag >> f.look >> f.index >> f.width >> f.height) || tag != "look" || f.width == 0 ||
            f.height == 0 || f.width > 16384 || f.height > 16384) {
            error = path + ": bad frame header \"" + line + "\"";
            return false;
        }
        f.rgba.resize(static_cast<size_t>(f.width) * f.height * 4);
        if (!in.read(reinterpret_cast<char*>(f.rgba.data()), static_cast<std::streamsize>(f.rgba.size()))) {
            error = path + ": frame " + f.look + " " + std::to_string(f.index) + " is cut short";
            return false;
        }
        frames.push_back(std::move(f));
    }
    return true;
}

bool CompareFrames(const std::vector<Frame>& frames, const std::vector<Frame>& reference,
                   std::vector<LookDifference>& looks, std::string& error) {
    looks.clear();
    if (frames.size() != reference.size()) {
        error = std::to_string(frames.size()) + " frames against " + std::to_string(reference.size());
        return false;
    }
    for (size_t i = 0; i < reference.size(); ++i) {
        const Frame& a = frames[i];
        const Frame& b = reference[i];
        if (a.look != b.look || a.index != b.index || a.width != b.width || a.height != b.height) {
            error = "frame " + std::to_string(i) + " is " + a.look + " " + std::to_string(a.index) + " against " +
                    b.look + " " + std::to_string(b.index) + " (or of another size)";
            return false;
        }
        // Only neighbouring frames share an entry; a look that comes back after another one gets a
        // second entry.
        if (looks.empty() || looks.back().look != b.look) {
            looks.emplace_back();
            looks.back().look = b.look;
        }
        LookDifference& d = looks.back();
        d.differingPerFrame.push_back(0);
        for (size_t p = 0; p < static_cast<size_t>(b.width) * b.height; ++p) {
            const uint8_t* pa = &a.rgba[p * 4];
            const uint8_t* pb = &b.rgba[p * 4];
            int largest = 0;
            for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(pa[c] - pb[c]));
            ++d.pixels;
            // Equal pixels count here too, and a pixel off by 1 or 2 counts both here and in
            // differing, so the two do not add up to pixels.
            if (largest <= kRoundingSteps) ++d.withinTwo;
            if (largest == 0) continue;
            ++d.differing;
            ++d.differingPerFrame.back();
            const bool beyond = largest > kRoundingSteps;
            // Samples favour differences beyond rounding. With pixels off by 1, 2, 5 and 1, the
            // first two are sampled, the 5 discards them and takes their place, and the last 1 is
            // passed over. This relies on d.largest still holding the maximum of the earlier
            // pixels, so it is updated last.
            if (beyond && d.largest <= kRoundingSteps) d.samples.clear();  // the first one beyond
            if (d.samples.size() < kSamples && (beyond || d.largest <= kRoundingSteps))
                d.samples.push_back(DescribePixel(b, p, pa, pb));
            d.largest = std::max(d.largest, largest);
        }
    }
    return true;
}

}  // namespace lookhost

/*
 * Fills a zeroed RGBA buffer and paints only the pixels whose centre lies within the disc.
 */
#include "host/DiscFrame.h"

#include <cstddef>

namespace host {

std::vector<uint8_t> DiscFrame(uint32_t width, uint32_t height, double centreX, double centreY, double radius) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Both axes divide by the height, which keeps the disc round in a wide frame: at 200 x
            // 100, pixel x = 99 lies at 0.995.
            const double dx = (x + 0.5) / height - centreX, dy = (y + 0.5) / height - centreY;
            if (dx * dx + dy * dy > radius * radius) continue;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(40 + 200 * x / width);
            p[1] = static_cast<uint8_t>(60 + 150 * y / height);
            p[2] = 120;
            p[3] = 255;
        }
    return rgba;
}

}  // namespace host

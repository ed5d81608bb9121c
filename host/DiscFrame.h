// A keyed performer stand-in for host runs: an opaque, shaded disc on
// transparent black, so the plugin sees a body with an outline to key on.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// RGBA8, premultiplied (alpha 0 or 255), bottom row first. The centre and
// radius are in units of the frame's height, x from the left, y from the bottom.
std::vector<uint8_t> DiscFrame(uint32_t width, uint32_t height, double centreX, double centreY, double radius);

}  // namespace host

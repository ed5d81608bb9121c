// Colour reduction for GIF: a median-cut palette of at most 256 colours per
// frame and the index of every pixel in it.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

// rgba: width * height opaque pixels, 4 bytes each (alpha ignored). Writes
// one index per pixel into indices (rows of indexStride bytes) and the
// palette as 0xAARRGGBB words with alpha 255; unused entries are black.
// Returns the number of colours used.
int QuantiseMedianCut(const uint8_t* rgba, int width, int height, uint8_t* indices, int indexStride,
                      uint32_t palette[256]);

}  // namespace render

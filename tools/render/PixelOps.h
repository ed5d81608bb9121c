// Conversions between the plugin's pixel memory (RGBA8, premultiplied, bottom
// row first) and what files hold (straight alpha or opaque, top row first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

// A picture in the plugin's memory layout.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // premultiplied, bottom row first

    void Resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    }
    uint8_t* Row(uint32_t y) { return rgba.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(uint32_t y) const { return rgba.data() + static_cast<size_t>(y) * width * 4; }
};

// Straight top-down rows (stride in bytes) into a premultiplied bottom-up image
// of the same size.
void PremultiplyFlip(const uint8_t* straightTopDown, ptrdiff_t stride, Image& out);

// Premultiplied bottom-up into straight top-down rows of width * 4 bytes.
void UnpremultiplyFlip(const Image& in, uint8_t* straightTopDown);

// Premultiplied bottom-up over an opaque background into top-down rows of
// width * 4 bytes with alpha 255.
void CompositeFlip(const Image& in, Colour background, uint8_t* opaqueTopDown);

// Parses "black", "white", "grey", "#RRGGBB", "RRGGBB" or "r,g,b" (0..255).
bool ParseColour(const char* text, Colour& out);

}  // namespace render

/*
 * Converts pixels between Image's premultiplied bottom-up layout and plain top-down buffers, and
 * reads a Colour from text. The three converters share one loop: buffer row y pairs with image row
 * h - 1 - y, so the flip happens while each pixel is multiplied, divided or blended. Dimensions
 * come from the Image alone, so the caller must have sized both it and the buffer beforehand.
 */
#include "tools/render/PixelOps.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace render {

namespace {

// x * a / 255 rounded, exact for all 8-bit inputs.
inline uint8_t MulDiv255(uint32_t x, uint32_t a) {
    // Adding t >> 8 turns a division by 256 into one by 255: 200 * 128 gives t = 25728, then
    // (25728 + 100) >> 8 = 100, the rounding of 100.39.
    const uint32_t t = x * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Division table for un-premultiplying: value * 255 / a, rounded, clamped.
struct UnpremultiplyTable {
    uint32_t reciprocal[256];
    UnpremultiplyTable() {
        reciprocal[0] = 0;
        // 255 / a in 16.16 fixed point. Entry 0 is only a placeholder, since no division by zero
        // alpha is possible.
        for (uint32_t a = 1; a < 256; ++a) reciprocal[a] = (255u * 65536u + a / 2) / a;
    }
};

const UnpremultiplyTable& Table() {
    static const UnpremultiplyTable table;
    return table;
}

}  // namespace

void PremultiplyFlip(const uint8_t* src, ptrdiff_t stride, Image& out) {
    const uint32_t w = out.width, h = out.height;
    for (uint32_t y = 0; y < h; ++y) {
        // The product is signed, so a negative stride steps backwards through memory.
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* d = out.Row(h - 1 - y);
        for (uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
            const uint32_t a = s[3];
            if (a == 255) {
                std::memcpy(d, s, 4);
            } else {
                d[0] = MulDiv255(s[0], a);
                d[1] = MulDiv255(s[1], a);
                d[2] = MulDiv255(s[2], a);
                d[3] = static_cast<uint8_t>(a);
            }
        }
    }
}

void UnpremultiplyFlip(const Image& in, uint8_t* dst) {
    const uint32_t w = in.width, h = in.height;
    const UnpremultiplyTable& t = Table();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = in.Row(h - 1 - y);
        uint8_t* d = dst + static_cast<size_t>(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
            const uint32_t a = s[3];
            if (a == 255 || a == 0) {
                std::memcpy(d, s, 4);
                // Colour under zero alpha cannot be recovered, so it is cleared rather than passed
                // on.
                if (a == 0) d[0] = d[1] = d[2] = 0;
            } else {
                const uint32_t r = t.reciprocal[a];
                for (int c = 0; c < 3; ++c) {
                    // For s = 100 and a = 128, r is 130560 and v is 199. The largest case, 255
                    // with a = 1, still fits in 32 bits.
                    const uint32_t v = (s[c] * r + 32768u) >> 16;
                    // A colour above its alpha would exceed 255 and wrap: 200 at alpha 100 gives
                    // 510.
                    d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
                }
                d[3] = static_cast<uint8_t>(a);
            }
        }
    }
}

void CompositeFlip(const Image& in, Colour bg, uint8_t* dst) {
    const uint32_t w = in.width, h = in.height;
    const uint32_t back[3] = {bg.r, bg.g, bg.b};
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = in.Row(h - 1 - y);
        uint8_t* d = dst + static_cast<size_t>(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
            const uint32_t inv = 255u - s[3];
            for (int c = 0; c < 3; ++c) {
                // The source is already scaled by its alpha, so only the background is weighted
                // here.
                const uint32_t v = s[c] + MulDiv255(back[c], inv);
                d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            d[3] = 255;
        }
    }
}

bool ParseColour(const char* text, Colour& out) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "black") { out = {0, 0, 0}; return true; }
    if (s == "white") { out = {255, 255, 255}; return true; }
    if (s == "grey" || s == "gray") { out = {128, 128, 128}; return true; }
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    // Checking the digits first keeps out the signs, spaces and prefixes strtoul would accept. The
    // casts then keep the low byte of each shift: ff8000 becomes 255, 128, 0.
    if (s.size() == 6 && s.find_first_not_of("0123456789abcdef") == std::string::npos) {
        const unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
        out = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        return true;
    }
    int r = 0, g = 0, b = 0;
    char tail = 0;
    // The %c detects trailing text: "1,2,3x" converts four items and is refused. On failure out is
    // left untouched.
    if (std::sscanf(text, "%d,%d,%d%c", &r, &g, &b, &tail) == 3 && r >= 0 && r <= 255 && g >= 0 && g <= 255 &&
        b >= 0 && b <= 255) {
        out = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        return true;
    }
    return false;
}

}  // namespace render

// A 5x7 ASCII bitmap font for labels in pictures; no font library needed.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/PixelOps.h"

namespace render {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one blank column between glyphs

// Width and height in pixels of text drawn at the given scale.
int TextWidth(const std::string& text, int scale);
inline int TextHeight(int scale) { return kGlyphHeight * scale; }

// Whether the glyph for c has its pixel (column, row) set; row 0 is the top.
// Characters outside printable ASCII draw as '?'.
bool GlyphPixel(char c, int column, int row);

// Draws opaque text into a premultiplied bottom-up image with its top-left
// corner at (x, yTop) in top-down picture coordinates; clipped to the image.
void DrawText(Image& image, int x, int yTop, const std::string& text, int scale, Colour colour);

}  // namespace render

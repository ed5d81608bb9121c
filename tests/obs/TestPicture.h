// A test-only OBS source, "vey_test_picture": draws one of the pictures below
// at the size its settings give ("pattern", "width", "height"), as a plain
// sync source does (straight alpha through OBS's default effect).
#pragma once

#include <cstdint>
#include <vector>

namespace obstest {

enum class Pattern {
    KeyedShape,   // an alpha-keyed figure: a head above a wider body, the rest transparent
    BrightDisc,   // opaque: a bright disc on a dark background, as a camera might see a lit subject
    Stripes,      // opaque, coloured bars
};

// Straight-alpha RGBA, top row first.
std::vector<uint8_t> MakePicture(Pattern pattern, uint32_t width, uint32_t height);

void RegisterTestPicture();

}  // namespace obstest

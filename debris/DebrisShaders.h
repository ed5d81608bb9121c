// GLSL fragment texts of the debris system (drawn with the framework's quad
// vertex stage): the simulation (one program, four output stages), the atlas capture, the
// cell mask and the final composite. GLSL 4.10 core; not run through the sanitiser, so every
// domain guard is written out where it is needed.
#pragma once

#include <string>

namespace debris {

struct DebrisMaterial;

// Advances all 96 pieces; the uniform `stage` only selects which quarter of
// the new state this draw writes.
extern const char* const kDebrisSimFS;
// Copies the previous atlas, capturing a tile of the effect for every piece
// born this frame.
extern const char* const kDebrisAtlasFS;
// Per 16 x 16 pixel cell of the host viewport, which pieces can reach it (an
// RGBA32UI texel, 96 bits).
extern const std::string kDebrisCellsFS;
// Per piece, what all its pixels in the composite share (a 96 x kPieceRows
// float target).
extern const std::string kDebrisPieceFS;
constexpr int kPieceRows = 8;
// Draws the effect output and every piece its cell names, writing the final
// frame: the full build, for any material.
extern const std::string kDebrisRenderFS;
// The composite built for one material (see CompositePrograms.cpp).
std::string MaterialCompositeFS(const DebrisMaterial& material);

}  // namespace debris

// GLSL fragment texts of the debris system (drawn with the framework's quad
// vertex stage): the simulation (one program, four output stages), the atlas capture, the
// cell mask and the final composite. GLSL 4.10 core; not run through the sanitiser, so every
// domain guard is written out where it is needed.
#pragma once

#include <string>

#include "gl/Sampler.h"

namespace debris {

struct DebrisMaterial;

// Advances all 96 pieces; the uniform `stage` only selects which quarter of
// the new state this draw writes.
extern const char* const kDebrisSimFS;
constexpr gl::Sampler kSimEffect{"fxTex", 0};
constexpr gl::Sampler kSimState0{"s0Tex", 1};
constexpr gl::Sampler kSimState1{"s1Tex", 2};
constexpr gl::Sampler kSimState2{"s2Tex", 3};
constexpr gl::Sampler kSimPhys{"physTex", 4};
constexpr gl::Sampler kSimField{"fieldTex", 5};
constexpr gl::Sampler kSimMotion{"motionTex", 6};
constexpr gl::Sampler kSimState3{"s3Tex", 7};
// Copies the previous atlas, capturing a tile of the effect for every piece
// born this frame.
extern const char* const kDebrisAtlasFS;
constexpr gl::Sampler kAtlasEffect{"fxTex", 0};
constexpr gl::Sampler kAtlasPrev{"prevAtlas", 1};
constexpr gl::Sampler kAtlasState0{"s0Tex", 2};
constexpr gl::Sampler kAtlasState2{"s2Tex", 3};
// Per 16 x 16 pixel cell of the host viewport, which pieces can reach it (an
// RGBA32UI texel, 96 bits).
extern const std::string kDebrisCellsFS;
constexpr gl::Sampler kCellsState0{"s0Tex", 0};
constexpr gl::Sampler kCellsState2{"s2Tex", 1};
constexpr gl::Sampler kCellsState3{"s3Tex", 2};
// Per piece, what all its pixels in the composite share (a 96 x kPieceRows
// float target).
extern const std::string kDebrisPieceFS;
constexpr int kPieceRows = 8;
constexpr gl::Sampler kPieceState0{"s0Tex", 0};
constexpr gl::Sampler kPieceState1{"s1Tex", 1};
constexpr gl::Sampler kPieceState2{"s2Tex", 2};
constexpr gl::Sampler kPieceState3{"s3Tex", 3};
constexpr gl::Sampler kPieceAtlas{"atlasTex", 4};
// Draws the effect output and every piece its cell names, writing the final
// frame: the full build, for any material.
extern const std::string kDebrisRenderFS;
// The composite built for one material (see CompositePrograms.cpp).
std::string MaterialCompositeFS(const DebrisMaterial& material);
constexpr gl::Sampler kRenderEffect{"fxTex", 0};
constexpr gl::Sampler kRenderAtlas{"atlasTex", 1};
constexpr gl::Sampler kRenderCells{"cellTex", 2};
constexpr gl::Sampler kRenderSamplers[] = {kRenderEffect, kRenderAtlas, kRenderCells};
constexpr gl::UniformBlock kRenderPieces{"Pieces", 0};

}  // namespace debris

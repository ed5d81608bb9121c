// The debris programs' texts: the .glsl files beside this one, with what the
// C++ tables declare (the material block, the shapes' and layers' names) put
// after their #version line. GLSL 4.10 core; not run through the sanitiser,
// so every domain guard is written out where it is needed. Every program but
// the atlas and the combine reads the frame's material from the block kMaterial.
#pragma once

#include <string>

#include "gl/Sampler.h"

namespace debris {

struct DebrisMaterial;

constexpr gl::UniformBlock kMaterial{"Material", 0};

// Advances all 96 pieces (drawn with the framework's quad vertex stage); the
// uniform `stage` only selects which quarter of the new state this draw writes.
extern const std::string kDebrisSimFS;
constexpr gl::Sampler kSimEffect{"fxTex", 0};
constexpr gl::Sampler kSimState0{"s0Tex", 1};
constexpr gl::Sampler kSimState1{"s1Tex", 2};
constexpr gl::Sampler kSimState2{"s2Tex", 3};
constexpr gl::Sampler kSimPhys{"physTex", 4};
constexpr gl::Sampler kSimField{"fieldTex", 5};
constexpr gl::Sampler kSimMotion{"motionTex", 6};
constexpr gl::Sampler kSimState3{"s3Tex", 7};
// Copies the previous atlas, capturing a tile of the effect for every piece
// born this frame (quad vertex stage).
extern const std::string kDebrisAtlasFS;
constexpr gl::Sampler kAtlasEffect{"fxTex", 0};
constexpr gl::Sampler kAtlasPrev{"prevAtlas", 1};
constexpr gl::Sampler kAtlasState0{"s0Tex", 2};
constexpr gl::Sampler kAtlasState2{"s2Tex", 3};

// The layers the pieces are drawn into, one colour attachment each: pieces
// behind the body and in front of it (premultiplied, over), the glow of each
// (additive, in rgb) and the floor shadow (the largest, in the front glow's alpha).
constexpr int kLayerBack = 0;
constexpr int kLayerFront = 1;
constexpr int kLayerGlowBack = 2;
constexpr int kLayerGlowFront = 3;
constexpr int kLayerCount = 4;

// The pieces: one instance per piece, a quad just covering what it can
// change. The vertex stage works out what all its pixels share and hands it
// on flat; the fragment stage shapes, colours and lights the piece and writes
// it into its layers.
extern const std::string kDebrisPieceVS;
extern const std::string kDebrisPieceFS;
// The contact shadows: one instance per piece near the floor, a quad over
// the floor band as wide as its shadow reaches, writing the shadow alone.
extern const std::string kDebrisShadowVS;
extern const std::string kDebrisShadowFS;
// Both read the state just computed and the atlas just written.
constexpr gl::Sampler kPieceState0{"s0Tex", 0};
constexpr gl::Sampler kPieceState1{"s1Tex", 1};
constexpr gl::Sampler kPieceState2{"s2Tex", 2};
constexpr gl::Sampler kPieceState3{"s3Tex", 3};
constexpr gl::Sampler kPieceAtlas{"atlasTex", 4};
constexpr gl::Sampler kPieceEffect{"fxTex", 5};
constexpr gl::Sampler kPieceSamplers[] = {kPieceState0, kPieceState1, kPieceState2,
                                          kPieceState3, kPieceAtlas,  kPieceEffect};

// The piece programs' texts built for one material: its shape and switches
// are constants, so the compiler leaves the other shapes' code out.
std::string MaterialBuild(const std::string& text, const DebrisMaterial& material);
// For tests: the vertex stages' texts with every piece tested against its
// bounding circle alone and drawn over the whole view (shadows over the whole
// floor band), so that a test can show the fitted quads leave nothing out.
std::string CoverViewBuild(const std::string& text);

// The effect output and the layers into the host framebuffer (quad vertex stage).
extern const std::string kDebrisCombineFS;
constexpr gl::Sampler kCombineEffect{"fxTex", 0};
constexpr gl::Sampler kCombineBack{"backTex", 1};
constexpr gl::Sampler kCombineFront{"frontTex", 2};
constexpr gl::Sampler kCombineGlowBack{"glowBackTex", 3};
constexpr gl::Sampler kCombineGlowFront{"glowFrontTex", 4};
constexpr gl::Sampler kCombineSamplers[] = {kCombineEffect, kCombineBack, kCombineFront, kCombineGlowBack,
                                            kCombineGlowFront};

}  // namespace debris

/*
 * Builds the debris programs' shader texts once, at static initialisation, by splicing #define
 * lines and the material block in behind each text's first line. The layer, shape and material
 * numbers thus come from the C++ tables alone. The per-material and cover-view variants are
 * spliced from finished texts later, on request.
 */
#include "debris/DebrisShaders.h"

#include <string>
#include <utility>

#include "debris/Atlas.glsl.h"
#include "debris/Combine.glsl.h"
#include "debris/DebrisMaterials.h"
#include "debris/PieceFragment.glsl.h"
#include "debris/PieceVertex.glsl.h"
#include "debris/ShadowFragment.glsl.h"
#include "debris/ShadowVertex.glsl.h"
#include "debris/Simulation.glsl.h"

namespace debris {

namespace {

// The defines go behind the first newline because GLSL wants #version ahead of them. A text
// without a newline gets them at the front, since npos + 1 wraps to 0.
std::string WithDefines(const std::string& text, const std::string& defines) {
    const size_t afterVersion = text.find('\n') + 1;
    return text.substr(0, afterVersion) + defines + text.substr(afterVersion);
}

// What the C++ tables declare for every debris program, put after its
// #version line: the material block and the names of the shapes and layers.
std::string WithTables(const char* text) {
    std::string layers;
    for (const auto& layer : {std::make_pair("LAYER_BACK", kLayerBack), std::make_pair("LAYER_FRONT", kLayerFront),
                              std::make_pair("LAYER_GLOW_BACK", kLayerGlowBack),
                              std::make_pair("LAYER_GLOW_FRONT", kLayerGlowFront)})
        layers += "#define " + std::string(layer.first) + " " + std::to_string(layer.second) + "\n";
    return WithDefines(text, MaterialBlockGlsl() + ShapeDefines() + layers);
}

}  // namespace

const std::string kDebrisSimFS = WithTables(kSimulation);
const std::string kDebrisAtlasFS = kAtlas;
const std::string kDebrisPieceVS = WithTables(kPieceVertex);
const std::string kDebrisPieceFS = WithTables(kPieceFragment);
const std::string kDebrisShadowVS = WithTables(kShadowVertex);
const std::string kDebrisShadowFS = WithTables(kShadowFragment);
const std::string kDebrisCombineFS = kCombine;

std::string MaterialBuild(const std::string& text, const DebrisMaterial& material) {
    // These lines land ahead of those WithTables put in, so MATERIAL_SHAPE names a shape before
    // that shape's own #define; this works because macros expand where they are used.
    return WithDefines(text, "#define MATERIAL_SHAPE " + std::string(kShapeNames[static_cast<int>(material.mShape)]) +
                                 "\n#define MATERIAL_QUANTISED " + (material.mQuant > 0.5f ? "true" : "false") + "\n");
}

std::string CoverViewBuild(const std::string& text) { return WithDefines(text, "#define COVER_VIEW\n"); }

}  // namespace debris

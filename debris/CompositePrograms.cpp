// Builds of the debris composite for one material. Every piece of a frame has
// the frame's material, yet the full build tests the shape and the material's
// switches per piece and per pixel. A frame draws with a build of the same
// code in which the material's shape and switches are constants, so the
// compiler leaves the other shapes' code out; it is compiled on first use,
// and a build that fails to compile leaves that material on the full build.
// The arithmetic kept is the full build's, so both draw the same frames byte
// for byte (in a float target the last bit of a few values can move where the
// compiler folds the constants in).
#include <string>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisShaders.h"
#include "debris/DebrisSystem.h"
#include "gl/QuadVertex.h"

namespace debris {

std::string MaterialCompositeFS(const DebrisMaterial& material) {
    const std::string& full = kDebrisRenderFS;
    const size_t afterVersion = full.find('\n') + 1;
    const std::string defines = "#define MATERIAL_SHAPE " + std::to_string(material.mShape) +
                                "\n#define MATERIAL_QUANTISED " + (material.mQuant > 0.5f ? "true" : "false") + "\n";
    return full.substr(0, afterVersion) + defines + full.substr(afterVersion);
}

ffglex::FFGLShader& DebrisSystem::CompositeProgramFor(int material) {
    if (compositeBuild == kFullCompositeBuild) return renderProgram;
    if (compositeBuild >= 0) material = compositeBuild;
    ffglex::FFGLShader& build = materialPrograms[material];
    if (!build.IsReady() && !materialBuildFailed[material]) {
        materialBuildFailed[material] =
            !build.Compile(glsl::kQuadVS, MaterialCompositeFS(kDebrisMaterials[material]));
        build.SetSamplers(kRenderSamplers);
        build.SetUniformBlock(kRenderPieces);
    }
    return build.IsReady() ? build : renderProgram;
}

}  // namespace debris

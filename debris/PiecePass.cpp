// The piece pass: what every pixel of a piece shares in the composite (its
// reach, size, orientation, travel, cover factors, tint and light, and its
// shape's own terms), worked out once per piece instead of at every pixel it
// may cover.
#include "debris/DebrisMaterials.h"
#include "debris/DebrisShaders.h"
#include "debris/DebrisSystem.h"
#include "ffgl/FFGLScopedBindings.h"
#include "ffgl/FFGLScreenQuad.h"

namespace debris {

bool DebrisSystem::RunPiecePass(const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                                const ffglex::FFGLScreenQuad& quad) {
    if (!pieceTarget.Exists() && !pieceTarget.Create(kPieceCount, kPieceRows, GL_RGBA32F)) return false;
    ffglex::ScopedFBOBinding target(pieceTarget.GetGLID());
    glViewport(0, 0, kPieceCount, kPieceRows);
    ffglex::ScopedShaderBinding program(pieceProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    for (int s = 0; s < kStateStages; ++s) units.Bind(s, state[debrisIdx][s].GetTextureID());
    units.Bind(4, atlasTargets[debrisIdx].GetTextureID());
    ffglex::FFGLShader& p = pieceProgram;
    p.Set("s0Tex", 0);
    p.Set("s1Tex", 1);
    p.Set("s2Tex", 2);
    p.Set("s3Tex", 3);
    p.Set("atlasTex", 4);
    p.Set("lastDt", frame.frameDt);
    p.Set("aspect", aspect);
    p.Set("ptime", ptime);
    p.Set("mLife", mat.mLife);
    p.Set("mStretch", mat.mStretch);
    p.Set("mExpand", mat.mExpand);
    p.Set("mTwinkle", mat.mTwinkle);
    p.Set("mShape", mat.mShape);
    p.Set("mFlutA", mat.mFlutA);
    p.Set("mFlutW", mat.mFlutW);
    quad.Draw();
    return true;
}

}  // namespace debris

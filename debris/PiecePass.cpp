// The piece pass: what every pixel of a piece shares in the composite (its
// reach, size, orientation, travel, cover factors, tint and light, and its
// shape's own terms), worked out once per piece instead of at every pixel it
// may cover.
#include "debris/DebrisMaterials.h"
#include "debris/DebrisShaders.h"
#include "debris/DebrisSystem.h"
#include "gl/PassDraw.h"
#include "gl/ScopedBindings.h"

namespace debris {

bool DebrisSystem::RunPiecePass(const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                                const ffglex::FFGLScreenQuad& quad) {
    constexpr GLsizeiptr kBytes = kPieceCount * kPieceRows * 4 * sizeof(float);
    if (!pieceTarget.Exists() && !pieceTarget.Create(kPieceCount, kPieceRows, GL_RGBA32F)) return false;
    if (pieceBuffer == 0) {
        glGenBuffers(1, &pieceBuffer);
        ffglex::ScopedPixelPack allocate(pieceBuffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, kBytes, nullptr, GL_STREAM_COPY);
    }
    framework::DrawPass(pieceProgram, pieceTarget,
                        {{kPieceState0, state[debrisIdx][0].GetTextureID()},
                         {kPieceState1, state[debrisIdx][1].GetTextureID()},
                         {kPieceState2, state[debrisIdx][2].GetTextureID()},
                         {kPieceState3, state[debrisIdx][3].GetTextureID()},
                         {kPieceAtlas, atlasTargets[debrisIdx].GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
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
                        });
    // Into the composite's uniform block: a copy between GPU objects, never
    // through the CPU.
    ffglex::ScopedFBOBinding from(pieceTarget.GetGLID());
    ffglex::ScopedPixelPack into(pieceBuffer);
    glReadPixels(0, 0, kPieceCount, kPieceRows, GL_RGBA, GL_FLOAT, nullptr);
    return true;
}

}  // namespace debris

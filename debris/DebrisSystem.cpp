#include "debris/DebrisSystem.h"

#include <algorithm>
#include <cmath>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisShaders.h"
#include "gl/PassDraw.h"
#include "gl/QuadVertex.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"

namespace debris {

bool DebrisSystem::Ready() const {
    return simProgram.IsReady() && renderProgram.IsReady() && atlasProgram.IsReady() && cellProgram.IsReady() &&
           pieceProgram.IsReady() && effectTarget.Holds() && TargetsExist();
}

bool DebrisSystem::CompilePrograms() {
    if (simProgram.Compile(glsl::kQuadVS, kDebrisSimFS,
                           {kSimEffect, kSimState0, kSimState1, kSimState2, kSimPhys, kSimField, kSimMotion,
                            kSimState3}) &&
        renderProgram.Compile(glsl::kQuadVS, kDebrisRenderFS) &&
        atlasProgram.Compile(glsl::kQuadVS, kDebrisAtlasFS, {kAtlasEffect, kAtlasPrev, kAtlasState0, kAtlasState2}) &&
        cellProgram.Compile(glsl::kQuadVS, kDebrisCellsFS, {kCellsState0, kCellsState2, kCellsState3}) &&
        pieceProgram.Compile(glsl::kQuadVS, kDebrisPieceFS,
                             {kPieceState0, kPieceState1, kPieceState2, kPieceState3, kPieceAtlas})) {
        renderProgram.SetSamplers(kRenderSamplers);
        renderProgram.SetUniformBlock(kRenderPieces);
        return true;
    }
    simProgram.Release();
    renderProgram.Release();
    atlasProgram.Release();
    cellProgram.Release();
    pieceProgram.Release();
    failed = true;
    return false;
}

bool DebrisSystem::TargetsExist() const {
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < kStateStages; ++s)
            if (!state[set][s].Exists()) return false;
        if (!atlasTargets[set].Exists()) return false;
    }
    return true;
}

bool DebrisSystem::CreateTargets() {
    ReleaseTargets();  // a half-made set from an earlier failure starts over
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < kStateStages; ++s)
            if (!state[set][s].Create(kPieceCount, 1, GL_RGBA32F)) return false;
        if (!atlasTargets[set].Create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) return false;
    }
    // Every piece starts dead and every tile empty. ClearToZero sets the
    // viewport to each target's size and restores the caller's afterwards.
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < kStateStages; ++s) state[set][s].ClearToZero();
        atlasTargets[set].ClearToZero();
    }
    return true;
}

void DebrisSystem::ReleaseTargets() {
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < kStateStages; ++s) state[set][s].Release();
        atlasTargets[set].Release();
    }
}

bool DebrisSystem::Init(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (!simProgram.IsReady() || !renderProgram.IsReady() || !atlasProgram.IsReady() || !cellProgram.IsReady() ||
        !pieceProgram.IsReady()) {
        if (failed) return false;
        if (!CompilePrograms()) return false;
    }
    if (!gl::AcquireSharedTarget(effectTarget, width, height)) return false;
    if (!TargetsExist() && !CreateTargets()) return false;
    effectWidth = width;
    effectHeight = height;
    return true;
}

bool DebrisSystem::FitCellTarget(int viewWidth, int viewHeight) {
    const int w = (std::max(viewWidth, 1) + kCellSize - 1) / kCellSize;
    const int h = (std::max(viewHeight, 1) + kCellSize - 1) / kCellSize;
    if (cellTarget.Exists() && cellTarget.GetWidth() == w && cellTarget.GetHeight() == h) return true;
    cellTarget.Release();
    return cellTarget.Create(w, h, GL_RGBA32UI);
}

void DebrisSystem::RunCellPass(const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                               const ffglex::FFGLScreenQuad& quad) {
    if (everyPieceInEveryCell) {
        ffglex::ScopedFBOBinding target(cellTarget.GetGLID());
        const GLuint all[4] = {~0u, ~0u, ~0u, ~0u};
        glClearBufferuiv(GL_COLOR, 0, all);
        return;
    }
    framework::DrawPass(cellProgram, cellTarget,
                        {{kCellsState0, state[debrisIdx][0].GetTextureID()},
                         {kCellsState2, state[debrisIdx][2].GetTextureID()},
                         {kCellsState3, state[debrisIdx][3].GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) {
                            p.Set("viewSize", static_cast<float>(frame.hostViewport[2]),
                                  static_cast<float>(frame.hostViewport[3]));
                            p.Set("lastDt", frame.frameDt);
                            p.Set("aspect", aspect);
                            p.Set("mStretch", mat.mStretch);
                            p.Set("mExpand", mat.mExpand);
                            p.Set("mFlutA", mat.mFlutA);
                        });
}

void DebrisSystem::Render(const DebrisFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!Ready() || !FitCellTarget(frame.hostViewport[2], frame.hostViewport[3])) return;

    const float aspect = effectHeight < 1 ? 1.7778f : static_cast<float>(effectWidth) / static_cast<float>(effectHeight);
    ptime = std::fmod(ptime + frame.frameDt, 4096.0f);
    ++counter;
    const float seed = static_cast<float>(counter % 9973u) * 0.61803f + 1.0f;

    const DebrisMaterial& mat = kDebrisMaterials[DebrisMaterialIndex(frame.materialOption, frame.autoMaterial)];
    const int read = debrisIdx;
    const int write = 1 - debrisIdx;
    const GLuint fxTex = effectTarget.Texture();

    // Simulation: one program, four draws; only `stage` differs between them.
    for (int s = 0; s < kStateStages; ++s) {
        framework::DrawPass(simProgram, state[write][s],
                            {{kSimEffect, fxTex},
                             {kSimState0, state[read][0].GetTextureID()},
                             {kSimState1, state[read][1].GetTextureID()},
                             {kSimState2, state[read][2].GetTextureID()},
                             {kSimPhys, frame.physTex},
                             {kSimField, frame.fieldTex},
                             {kSimMotion, frame.motionEnabled ? frame.motionTex : frame.fieldTex},
                             {kSimState3, state[read][3].GetTextureID()}},
                            quad, [&](ffglex::FFGLShader& p) {
                                p.Set("useMotion", frame.motionEnabled ? 1.0f : 0.0f);
                                p.Set("dt", frame.frameDt);
                                p.Set("amount", frame.amount);
                                p.Set("inertia", frame.inertia);
                                p.Set("seed", seed);
                                p.Set("stage", static_cast<float>(s));
                                p.Set("aspect", aspect);
                                p.Set("mCollide", frame.collide * mat.mCollide);
                                p.Set("mFloor", frame.ground);
                                p.Set("mG", mat.mG);
                                p.Set("mTau", mat.mTau);
                                p.Set("mInherit", mat.mInherit);
                                p.Set("mPop", mat.mPop);
                                p.Set("mSpin", mat.mSpin);
                                p.Set("mLife", mat.mLife);
                                p.Set("mSizeMin", mat.mSizeMin);
                                p.Set("mSizeMax", mat.mSizeMax);
                                p.Set("mSpawn", mat.mSpawn);
                                p.Set("mDrip", mat.mDrip);
                                p.Set("mTurb", mat.mTurb);
                                p.Set("mSizeBy", mat.mSizeBy);
                                p.Set("mRest", mat.mRest);
                                p.Set("mFric", mat.mFric);
                            });
    }

    // Atlas: capture tiles of the pieces just born, copy the rest.
    framework::DrawPass(atlasProgram, atlasTargets[write],
                        {{kAtlasEffect, fxTex},
                         {kAtlasPrev, atlasTargets[read].GetTextureID()},
                         {kAtlasState0, state[write][0].GetTextureID()},
                         {kAtlasState2, state[write][2].GetTextureID()}},
                        quad, [&](ffglex::FFGLShader& p) { p.Set("aspect", aspect); });

    debrisIdx = write;

    // Which pieces can reach each cell of the output, from the state just written.
    RunCellPass(frame, mat, aspect, quad);
    if (!RunPiecePass(frame, mat, aspect, quad)) return;

    // Composite into the framebuffer that was bound on entry.
    glViewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2], frame.hostViewport[3]);
    {
        ffglex::FFGLShader& p = CompositeProgramFor(DebrisMaterialIndex(frame.materialOption, frame.autoMaterial));
        lastComposite = p.GetGLID();
        ffglex::ScopedShaderBinding program(p.GetGLID());
        ffglex::ScopedTextureUnits units({{kRenderEffect, fxTex},
                                          {kRenderAtlas, atlasTargets[debrisIdx].GetTextureID()},
                                          {kRenderCells, cellTarget.GetTextureID()}});
        ffglex::ScopedUniformBuffer pieces(kRenderPieces.binding, pieceBuffer);

        p.Set("cellOrigin", static_cast<float>(frame.hostViewport[0]), static_cast<float>(frame.hostViewport[1]));
        p.Set("aspect", aspect);
        p.Set("ptime", ptime);
        p.Set("mStretch", mat.mStretch);
        p.Set("mAdditive", mat.mAdditive);
        p.Set("mQuant", mat.mQuant);
        p.Set("mShape", mat.mShape);
        quad.Draw();
    }
}

void DebrisSystem::Clean() {
    simProgram.Release();
    renderProgram.Release();
    atlasProgram.Release();
    cellProgram.Release();
    for (int m = 0; m < kDebrisMaterialCount; ++m) {
        materialPrograms[m].Release();
        materialBuildFailed[m] = false;
    }
    pieceProgram.Release();
    lastComposite = 0;
    ReleaseTargets();
    cellTarget.Release();
    pieceTarget.Release();
    if (pieceBuffer != 0) glDeleteBuffers(1, &pieceBuffer);
    pieceBuffer = 0;
    gl::ReleaseSharedTarget(effectTarget);
    effectWidth = 0;
    effectHeight = 0;
    failed = false;
}

}  // namespace debris

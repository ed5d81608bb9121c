/*
 * Runs a debris frame on the GPU: simulate into the spare state set, capture new tiles into the
 * spare atlas, flip the sets, draw pieces and shadows into the layers, then combine. Init makes
 * what is missing and has to succeed before Render, which does nothing while Ready is false.
 * debrisIdx names the set holding the latest state; Render writes the other one, so a pass does
 * not sample the texture it draws into. The material record reaches the programs through one
 * uniform buffer, bound for the whole of Render.
 */
#include "debris/DebrisSystem.h"

#include <cmath>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisShaders.h"
#include "gl/PassDraw.h"
#include "gl/QuadVS.glsl.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"

namespace debris {

static_assert(kLayerCount <= static_cast<int>(gl::kDrawBuffers), "a layer per draw buffer");

// The per-material builds are not checked, because PieceProgramFor falls back to pieceProgram,
// which is.
bool DebrisSystem::Ready() const {
    return simProgram.IsReady() && atlasProgram.IsReady() && pieceProgram.IsReady() && shadowProgram.IsReady() &&
           combineProgram.IsReady() && materialBuffer != 0 && effectTarget.Holds() && layers.Holds() &&
           TargetsExist();
}

bool DebrisSystem::CompilePrograms() {
    if (simProgram.Compile(gl::kQuadVS, kDebrisSimFS,
                           {kSimEffect, kSimState0, kSimState1, kSimState2, kSimPhys, kSimField, kSimMotion,
                            kSimState3}) &&
        atlasProgram.Compile(gl::kQuadVS, kDebrisAtlasFS, {kAtlasEffect, kAtlasPrev, kAtlasState0, kAtlasState2}) &&
        pieceProgram.Compile(coverView ? CoverViewBuild(kDebrisPieceVS) : kDebrisPieceVS, kDebrisPieceFS) &&
        shadowProgram.Compile(coverView ? CoverViewBuild(kDebrisShadowVS) : kDebrisShadowVS, kDebrisShadowFS) &&
        combineProgram.Compile(gl::kQuadVS, kDebrisCombineFS)) {
        // Block bindings and sampler units are stored in the program object, so setting them once
        // after the compile is enough. The simulation and atlas samplers were already handed to
        // Compile.
        for (gl::FFGLShader* p : {&simProgram, &pieceProgram, &shadowProgram}) p->SetUniformBlock(kMaterial);
        for (gl::FFGLShader* p : {&pieceProgram, &shadowProgram}) p->SetSamplers(kPieceSamplers);
        combineProgram.SetSamplers(kCombineSamplers);
        return true;
    }
    for (gl::FFGLShader* p : {&simProgram, &atlasProgram, &pieceProgram, &shadowProgram, &combineProgram})
        p->Release();
    // Remembered so that Init gives up at once on later frames instead of compiling again each
    // time.
    failed = true;
    return false;
}

gl::FFGLShader& DebrisSystem::PieceProgramFor(int material) {
    // kFullPieceBuild (-1) overrides the material, an index from 0 up replaces it, and
    // kAutoPieceBuild (-2) passes both tests and keeps the frame's own.
    if (pieceBuild == kFullPieceBuild) return pieceProgram;
    if (pieceBuild >= 0) material = pieceBuild;
    gl::FFGLShader& build = materialPrograms[material];
    if (!build.IsReady() && !materialBuildFailed[material]) {
        const DebrisMaterial& m = kDebrisMaterials[material];
        // One attempt per material: a failure is kept until Clean, so later frames go straight to
        // the full build instead of stalling on another compile.
        materialBuildFailed[material] =
            !build.Compile(MaterialBuild(kDebrisPieceVS, m), MaterialBuild(kDebrisPieceFS, m));
        build.SetUniformBlock(kMaterial);
        build.SetSamplers(kPieceSamplers);
    }
    return build.IsReady() ? build : pieceProgram;
}

// All ten targets or nothing: a single missing one makes Init rebuild both sets, which also
// restarts every piece as dead.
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

// Programs, buffer and state targets are made only when absent, so calling this each frame keeps
// the pieces alive. A new size concerns the shared targets alone.
bool DebrisSystem::Init(int width, int height, int viewWidth, int viewHeight) {
    if (width <= 0 || height <= 0) return false;
    if (!simProgram.IsReady() || !atlasProgram.IsReady() || !pieceProgram.IsReady() || !shadowProgram.IsReady() ||
        !combineProgram.IsReady()) {
        if (failed) return false;
        if (!CompilePrograms()) return false;
    }
    if (materialBuffer == 0) {
        glGenBuffers(1, &materialBuffer);
        gl::ScopedUniformBuffer allocate(kMaterial.binding, materialBuffer);
        // Storage without contents; the -1 below matches no material index, so the next
        // UploadMaterial is sure to fill it.
        glBufferData(GL_UNIFORM_BUFFER, sizeof(DebrisMaterial), nullptr, GL_DYNAMIC_DRAW);
        uploadedMaterial = -1;
    }
    if (!gl::AcquireSharedTarget(effectTarget, width, height)) return false;
    if (!TargetsExist() && !CreateTargets()) return false;
    if (!gl::AcquireSharedTarget(layers, viewWidth, viewHeight, kLayerFormat, kLayerCount)) return false;
    // Stored last, so a failed call leaves the previous size in place. Render takes its aspect
    // from these.
    effectWidth = width;
    effectHeight = height;
    return true;
}

// Sent only when the material changes: the record is the block, byte for byte.
void DebrisSystem::UploadMaterial(int material) {
    if (material == uploadedMaterial) return;
    const DebrisMaterial& record = kDebrisMaterials[material];
    // Through the base reference the row's label is left out: just the 23 * 4 = 92 bytes of the
    // block are sent. The write goes to the buffer bound at GL_UNIFORM_BUFFER, so the caller has
    // to bind materialBuffer first.
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(DebrisMaterial), &record);
    uploadedMaterial = material;
}

bool DebrisSystem::DrawLayers(const DebrisFrame& frame, int material, float aspect,
                              const gl::FFGLScreenQuad& quad) {
    const int width = frame.hostViewport[2];
    const int height = frame.hostViewport[3];
    // Asked for again because the frame's viewport may differ from the size given to Init. Failure
    // returns before anything is bound or blended here.
    if (!gl::AcquireSharedTarget(layers, width, height, kLayerFormat, kLayerCount)) return false;

    gl::ScopedFBOBinding target(layers.Framebuffer());
    glViewport(0, 0, width, height);
    const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int l = 0; l < kLayerCount; ++l) glClearBufferfv(GL_COLOR, l, clear);

    // debrisIdx was flipped before this call, so these are the textures written this frame. Pieces
    // and shadows use the same units, so one binding serves both draws.
    gl::ScopedTextureUnits inputs({{kPieceState0, state[debrisIdx][0].GetTextureID()},
                                       {kPieceState1, state[debrisIdx][1].GetTextureID()},
                                       {kPieceState2, state[debrisIdx][2].GetTextureID()},
                                       {kPieceState3, state[debrisIdx][3].GetTextureID()},
                                       {kPieceAtlas, atlasTargets[debrisIdx].GetTextureID()},
                                       {kPieceEffect, effectTarget.Texture()}});
    const auto setFrame = [&](gl::FFGLShader& p) {
        p.Set("lastDt", frame.frameDt);
        p.Set("aspect", aspect);
        p.Set("ptime", ptime);
        p.Set("viewSize", static_cast<float>(width), static_cast<float>(height));
    };

    // Every layer blends premultiplied colour over what is there, in piece
    // order; the glow layers get alpha 0, which makes that a sum.
    for (GLuint l = 0; l < kLayerCount; ++l) {
        glEnablei(GL_BLEND, l);
        // Example: colour 0.3 with alpha 0.5 over 0.8 gives 0.3 + 0.8 * 0.5 = 0.7; with alpha 0 it
        // gives 0.3 + 0.8 = 1.1, which the half-float layer holds unclamped.
        glBlendFuncSeparatei(l, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationi(l, GL_FUNC_ADD);
    }
    {
        gl::FFGLShader& p = PieceProgramFor(material);
        // Records the program really used, including a fallback to the full build.
        lastPieces = p.GetGLID();
        gl::ScopedShaderBinding program(p.GetGLID());
        setFrame(p);
        quad.DrawQuads(kPieceCount);
    }

    // The shadows keep the largest value, in the front glow's alpha only.
    GLenum shadowOnly[kLayerCount];
    // The attachment keeps its own slot, { NONE, NONE, NONE, ATTACHMENT3 }, because a framebuffer
    // object accepts attachment i only in entry i.
    for (int l = 0; l < kLayerCount; ++l) shadowOnly[l] = l == kLayerGlowFront ? GL_COLOR_ATTACHMENT0 + l : GL_NONE;
    glDrawBuffers(kLayerCount, shadowOnly);
    // GL_MAX ignores the blend factors: shadows of 0.3 and 0.5 on one pixel leave 0.5, whatever
    // their order. The mask below protects the glow already in rgb; alpha is still free, as glow
    // is written with alpha 0.
    glBlendEquationi(kLayerGlowFront, GL_MAX);
    glColorMaski(kLayerGlowFront, GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    {
        gl::ScopedShaderBinding program(shadowProgram.GetGLID());
        setFrame(shadowProgram);
        quad.DrawQuads(kPieceCount);
    }
    // Mask and draw buffers also govern glClearBufferfv, so without this and the glDrawBuffers
    // below the next frame's clear would miss most of the layers.
    glColorMaski(kLayerGlowFront, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLenum all[kLayerCount];
    for (int l = 0; l < kLayerCount; ++l) all[l] = GL_COLOR_ATTACHMENT0 + l;
    glDrawBuffers(kLayerCount, all);
    for (GLuint l = 0; l < kLayerCount; ++l) glDisablei(GL_BLEND, l);
    return true;
}

void DebrisSystem::Render(const DebrisFrame& frame, const gl::FFGLScreenQuad& quad) {
    if (!Ready()) return;

    const float aspect = effectHeight < 1 ? 1.7778f : static_cast<float>(effectWidth) / static_cast<float>(effectHeight);
    // Wrapping keeps the float clock fine enough for small steps: just below 4096 neighbouring
    // floats are about 0.00024 apart, far less than a 1/60 s step.
    ptime = std::fmod(ptime + frame.frameDt, 4096.0f);
    ++counter;
    // The modulo bounds the seed between 1 and about 6164, so it keeps its fraction however long
    // the counter runs; counter 1 gives 1.61803.
    const float seed = static_cast<float>(counter % 9973u) * 0.61803f + 1.0f;

    const int material = DebrisMaterialIndex(frame.materialOption, frame.autoMaterial);
    const int read = debrisIdx;
    const int write = 1 - debrisIdx;
    const GLuint fxTex = effectTarget.Texture();
    // Has to come before UploadMaterial, which writes through this binding, and stays in scope for
    // the simulation, piece and shadow draws that read the block.
    gl::ScopedUniformBuffer materialBlock(kMaterial.binding, materialBuffer);
    UploadMaterial(material);

    // Simulation: one program, four draws; only `stage` differs between them.
    for (int s = 0; s < kStateStages; ++s) {
        // All four stages read the old set and write the new one, so each works from the same
        // previous state and none sees another's fresh output.
        gl::DrawPass(simProgram, state[write][s],
                            {{kSimEffect, fxTex},
                             {kSimState0, state[read][0].GetTextureID()},
                             {kSimState1, state[read][1].GetTextureID()},
                             {kSimState2, state[read][2].GetTextureID()},
                             {kSimPhys, frame.physTex},
                             {kSimField, frame.fieldTex},
                             {kSimMotion, frame.motionEnabled ? frame.motionTex : frame.fieldTex},
                             {kSimState3, state[read][3].GetTextureID()}},
                            quad, [&](gl::FFGLShader& p) {
                                // With motion off, the motion unit holds fieldTex instead, so it
                                // still has a texture bound; this 0 tells the program about it.
                                p.Set("useMotion", frame.motionEnabled ? 1.0f : 0.0f);
                                p.Set("dt", frame.frameDt);
                                p.Set("amount", frame.amount);
                                p.Set("inertia", frame.inertia);
                                p.Set("seed", seed);
                                p.Set("stage", static_cast<float>(s));
                                p.Set("aspect", aspect);
                                // Either factor at 0 switches collisions off: a material with
                                // mCollide 0 gives 0 at any "Collide" setting.
                                p.Set("bounce", frame.collide * kDebrisMaterials[material].mCollide);
                                p.Set("ground", frame.ground);
                            });
    }

    // Atlas: capture tiles of the pieces just born, copy the rest.
    gl::DrawPass(atlasProgram, atlasTargets[write],
                        {{kAtlasEffect, fxTex},
                         {kAtlasPrev, atlasTargets[read].GetTextureID()},
                         {kAtlasState0, state[write][0].GetTextureID()},
                         {kAtlasState2, state[write][2].GetTextureID()}},
                        quad, [&](gl::FFGLShader& p) { p.Set("aspect", aspect); });

    // The flip follows the atlas pass, which needs the old atlas and the new state, and precedes
    // DrawLayers, which reads through debrisIdx. It stands even if DrawLayers fails, so the next
    // frame continues from this state.
    debrisIdx = write;

    if (!DrawLayers(frame, material, aspect, quad)) return;

    // The layers and the effect output into the framebuffer bound on entry.
    glViewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2], frame.hostViewport[3]);
    gl::ScopedShaderBinding program(combineProgram.GetGLID());
    gl::ScopedTextureUnits inputs({{kCombineEffect, fxTex},
                                       {kCombineBack, layers.Texture(kLayerBack)},
                                       {kCombineFront, layers.Texture(kLayerFront)},
                                       {kCombineGlowBack, layers.Texture(kLayerGlowBack)},
                                       {kCombineGlowFront, layers.Texture(kLayerGlowFront)}});
    // The layers were drawn from (0, 0), but the host viewport may start elsewhere: with its
    // origin at (100, 50), window pixel (100, 50) matches layer texel (0, 0).
    combineProgram.Set("layerOrigin", static_cast<float>(frame.hostViewport[0]),
                       static_cast<float>(frame.hostViewport[1]));
    quad.Draw();
}

void DebrisSystem::Clean() {
    for (gl::FFGLShader* p : {&simProgram, &atlasProgram, &pieceProgram, &shadowProgram, &combineProgram})
        p->Release();
    for (int m = 0; m < kDebrisMaterialCount; ++m) {
        materialPrograms[m].Release();
        // Forgetting the failure lets the next use try this build again, as clearing failed below
        // does for the main programs.
        materialBuildFailed[m] = false;
    }
    lastPieces = 0;
    ReleaseTargets();
    gl::ReleaseSharedTarget(layers);
    if (materialBuffer != 0) glDeleteBuffers(1, &materialBuffer);
    materialBuffer = 0;
    uploadedMaterial = -1;
    gl::ReleaseSharedTarget(effectTarget);
    effectWidth = 0;
    effectHeight = 0;
    failed = false;
}

}  // namespace debris

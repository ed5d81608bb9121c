// The 96-piece debris system: its programs, its GPU state (two ping-pong sets
// of four 96 x 1 float textures and two 384 x 256 atlases), the effect target
// the main pass draws into on debris frames, the material's uniform buffer,
// the layers the pieces are drawn into, and the per-frame passes that
// simulate the pieces, draw them and combine them with the effect output.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "debris/DebrisMaterials.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/SharedTargets.h"

namespace gl {
class FFGLScreenQuad;
}

namespace debris {

constexpr int kPieceCount = 96;
constexpr int kStateStages = 4;
constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 256;
// The layers hold sums and blends of premultiplied colour: half floats keep
// far more than an RGBA8 output shows, at half the memory of full floats.
// The shadows' quads stop where a half float stores zero (kDebrisShadowVS).
constexpr GLenum kLayerFormat = GL_RGBA16F;

// What the render driver hands over for one debris frame.
struct DebrisFrame {
    GLuint physTex = 0;    // this frame's physics field (rg = body velocity, uv / s)
    GLuint fieldTex = 0;   // this frame's mask field (r mask, g small blur, b wide blur)
    GLuint motionTex = 0;  // this frame's motion field (r trail); ignored unless motionEnabled
    bool motionEnabled = false;
    float frameDt = 1.0f / 60.0f;
    float amount = 0.0f;   // "Debris"
    float inertia = 1.0f;  // "Inertia"
    float collide = 1.0f;  // "Collide"
    float ground = 1.0f;   // "Ground"
    int materialOption = 0;  // nearest("Material")
    int autoMaterial = 0;    // the effect's default material (0..9)
    GLint hostViewport[4] = {0, 0, 0, 0};  // the layers' size; restored for the combine
};

class DebrisSystem {
public:
    DebrisSystem() = default;
    ~DebrisSystem() = default;  // GL names are only released by Clean, on the right context
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Prepares programs, the effect target at width x height, the state and
    // atlas targets (created and cleared once) and the layers at the host
    // viewport's size; true when debris can run this frame, so a frame whose
    // layers cannot be made draws without debris instead of drawing nothing.
    // A program that fails to compile disables debris until Clean.
    bool Init(int width, int height, int viewWidth, int viewHeight);
    bool Init(int width, int height) { return Init(width, height, width, height); }

    // The shared RGBA8 target the main pass draws into on debris frames.
    const gl::SharedTargetSlot& EffectTarget() const { return effectTarget; }

    // The debris section of a frame: the four simulation stages, the atlas,
    // the ping-pong flip, the pieces and their shadows drawn into the layers,
    // and the layers combined with the effect output into the framebuffer
    // bound on entry (the host's), drawn over frame.hostViewport. Needs a
    // successful Init this frame. Restores framebuffer bindings, program 0 and
    // texture unit 0, leaves no texture bound and blending off; the viewport
    // is left at frame.hostViewport. Blend functions are the caller's to hand
    // back (gl::HostState).
    void Render(const DebrisFrame& frame, const gl::FFGLScreenQuad& quad);

    // Releases programs, targets and the effect-target hold; clock, counter
    // and ping-pong index are kept.
    void Clean();

    // Read-only views for tests and diagnostics.
    bool Failed() const { return failed; }
    bool Ready() const;
    int CurrentSet() const { return debrisIdx; }
    float Clock() const { return ptime; }
    uint32_t Counter() const { return counter; }
    int EffectWidth() const { return effectWidth; }
    int EffectHeight() const { return effectHeight; }
    const gl::FFGLFBO& StateTarget(int set, int stage) const { return state[set & 1][stage & 3]; }
    const gl::FFGLFBO& AtlasTarget(int set) const { return atlasTargets[set & 1]; }
    GLuint StateTexture(int set, int stage) const { return StateTarget(set, stage).GetTextureID(); }
    GLuint AtlasTexture(int set) const { return AtlasTarget(set).GetTextureID(); }
    GLuint SimulationProgram() const { return simProgram.GetGLID(); }
    GLuint AtlasProgram() const { return atlasProgram.GetGLID(); }
    GLuint PieceProgram() const { return pieceProgram.GetGLID(); }  // the pieces' full build
    GLuint LastPieceProgram() const { return lastPieces; }
    GLuint ShadowProgram() const { return shadowProgram.GetGLID(); }
    GLuint CombineProgram() const { return combineProgram.GetGLID(); }
    const gl::SharedTargetSlot& Layers() const { return layers; }
    GLuint MaterialBuffer() const { return materialBuffer; }

    // For tests only: the pieces' build for every frame: kAutoPieceBuild (the
    // frame's material's), kFullPieceBuild or a material index.
    static constexpr int kAutoPieceBuild = -2;
    static constexpr int kFullPieceBuild = -1;
    void UsePieceBuildForTesting(int build) { pieceBuild = build; }
    // For tests only, before the first Init: the full build with every quad
    // over the whole view (CoverViewBuild).
    void CoverTheViewForTesting() {
        coverView = true;
        pieceBuild = kFullPieceBuild;
    }

private:
    bool CompilePrograms();
    bool TargetsExist() const;
    bool CreateTargets();
    void ReleaseTargets();
    void UploadMaterial(int material);
    // The pieces and their shadows into the layers, cleared first.
    bool DrawLayers(const DebrisFrame& frame, int material, float aspect, const gl::FFGLScreenQuad& quad);
    // The pieces' build for a material index, made on first use; a build
    // that fails to compile leaves that material on the full build.
    gl::FFGLShader& PieceProgramFor(int material);

    gl::FFGLShader simProgram;
    gl::FFGLShader atlasProgram;
    gl::FFGLShader pieceProgram;
    gl::FFGLShader shadowProgram;
    gl::FFGLShader combineProgram;
    gl::FFGLShader materialPrograms[kDebrisMaterialCount];
    bool materialBuildFailed[kDebrisMaterialCount] = {};
    int pieceBuild = kAutoPieceBuild;
    bool coverView = false;
    GLuint lastPieces = 0;
    bool failed = false;

    gl::SharedTargetSlot effectTarget;
    int effectWidth = 0;
    int effectHeight = 0;

    gl::FFGLFBO state[2][kStateStages];
    gl::FFGLFBO atlasTargets[2];
    gl::SharedTargetSlot layers;  // kLayerCount layers at the host viewport's size
    GLuint materialBuffer = 0;  // the frame's material, as the block kMaterial reads it
    int uploadedMaterial = -1;

    float ptime = 0.0f;
    uint32_t counter = 0;
    int debrisIdx = 0;
};

}  // namespace debris

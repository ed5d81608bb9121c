// The 96-piece debris system: its programs, its GPU state (two ping-pong sets
// of four 96 x 1 float textures and two 384 x 256 atlases), the effect target
// the main pass draws into on debris frames, the cell mask (which pieces can
// reach each 16 x 16 pixel cell of the output), what every pixel of a piece
// shares in the composite (96 x 8 float texels), and the per-frame passes
// that simulate the pieces and composite them over the effect output.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "debris/DebrisMaterials.h"
#include "gl/Framebuffer.h"
#include "gl/Shader.h"
#include "gl/SharedTargets.h"

namespace ffglex {
class FFGLScreenQuad;
}

namespace debris {

constexpr int kPieceCount = 96;
constexpr int kStateStages = 4;
constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 256;
constexpr int kCellSize = 16;  // pixels per side of a cell-mask texel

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
    GLint hostViewport[4] = {0, 0, 0, 0};  // restored for the composite
};

class DebrisSystem {
public:
    DebrisSystem() = default;
    ~DebrisSystem() = default;  // GL names are only released by Clean, on the right context
    DebrisSystem(const DebrisSystem&) = delete;
    DebrisSystem& operator=(const DebrisSystem&) = delete;

    // Prepares programs, the effect target at width x height and the state and
    // atlas targets (created and cleared once); true when debris can run this
    // frame. A program that fails to compile disables debris until Clean.
    bool Init(int width, int height);

    // The shared RGBA8 target the main pass draws into on debris frames.
    const gl::SharedTargetSlot& EffectTarget() const { return effectTarget; }

    // The debris section of a frame: the four simulation stages, the atlas,
    // the ping-pong flip, the cell mask and the composite into the framebuffer
    // bound on entry (the host's), drawn over frame.hostViewport. Needs a
    // successful Init this frame. Restores framebuffer bindings, program 0 and
    // texture unit 0 and leaves no texture bound; the viewport is left at
    // frame.hostViewport.
    void Render(const DebrisFrame& frame, const ffglex::FFGLScreenQuad& quad);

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
    const ffglex::FFGLFBO& StateTarget(int set, int stage) const { return state[set & 1][stage & 3]; }
    const ffglex::FFGLFBO& AtlasTarget(int set) const { return atlasTargets[set & 1]; }
    GLuint StateTexture(int set, int stage) const { return StateTarget(set, stage).GetTextureID(); }
    GLuint AtlasTexture(int set) const { return AtlasTarget(set).GetTextureID(); }
    GLuint SimulationProgram() const { return simProgram.GetGLID(); }
    GLuint AtlasProgram() const { return atlasProgram.GetGLID(); }
    GLuint RenderProgram() const { return renderProgram.GetGLID(); }  // the composite's full build
    GLuint LastCompositeProgram() const { return lastComposite; }
    GLuint CellProgram() const { return cellProgram.GetGLID(); }
    GLuint PieceProgram() const { return pieceProgram.GetGLID(); }
    const ffglex::FFGLFBO& CellTarget() const { return cellTarget; }
    const ffglex::FFGLFBO& PieceTarget() const { return pieceTarget; }
    GLuint PieceBuffer() const { return pieceBuffer; }

    // For tests only: every bit of the cell mask set instead of the cell pass,
    // which makes the composite visit every piece at every pixel.
    void SetEveryPieceInEveryCellForTesting(bool on) { everyPieceInEveryCell = on; }
    // For tests only: the composite's build for every frame: kAutoCompositeBuild
    // (the frame's material's), kFullCompositeBuild or a material index.
    static constexpr int kAutoCompositeBuild = -2;
    static constexpr int kFullCompositeBuild = -1;
    void UseCompositeBuildForTesting(int build) { compositeBuild = build; }

private:
    bool CompilePrograms();
    bool TargetsExist() const;
    bool CreateTargets();
    void ReleaseTargets();
    bool FitCellTarget(int viewWidth, int viewHeight);
    void RunCellPass(const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                     const ffglex::FFGLScreenQuad& quad);
    // What every pixel of a piece shares, once per piece (PiecePass.cpp).
    bool RunPiecePass(const DebrisFrame& frame, const DebrisMaterial& mat, float aspect,
                      const ffglex::FFGLScreenQuad& quad);
    // The composite's build for a material index (CompositePrograms.cpp).
    ffglex::FFGLShader& CompositeProgramFor(int material);

    ffglex::FFGLShader simProgram;
    ffglex::FFGLShader renderProgram;
    ffglex::FFGLShader atlasProgram;
    ffglex::FFGLShader cellProgram;
    ffglex::FFGLShader pieceProgram;
    ffglex::FFGLShader materialPrograms[kDebrisMaterialCount];  // the composite per material, made on first use
    bool materialBuildFailed[kDebrisMaterialCount] = {};
    int compositeBuild = kAutoCompositeBuild;
    GLuint lastComposite = 0;
    bool failed = false;

    gl::SharedTargetSlot effectTarget;
    int effectWidth = 0;
    int effectHeight = 0;

    ffglex::FFGLFBO state[2][kStateStages];
    ffglex::FFGLFBO atlasTargets[2];
    ffglex::FFGLFBO cellTarget;   // RGBA32UI, one texel per cell of the host viewport
    ffglex::FFGLFBO pieceTarget;  // RGBA32F, kPieceCount x kPieceRows
    GLuint pieceBuffer = 0;       // the piece target copied for the composite's uniform block
    bool everyPieceInEveryCell = false;

    float ptime = 0.0f;
    uint32_t counter = 0;
    int debrisIdx = 0;
};

}  // namespace debris

// Lean builds of the main program. The software rasteriser hosts fall back on
// runs every branch of a program at full price, whatever its condition, so
// the studio relief and the motion reveal cost every pixel their whole work
// even while they are switched off. A frame with either off draws with a
// build of the same code that leaves the switched-off block out. The blocks
// kept still test their own conditions, so every build draws the same picture.
#include "framework/EffectAssembly.h"
#include "framework/FXBase.h"
#include "framework/FrameContext.h"

ffglex::FFGLShader& FXBase::MainProgramFor(const FrameContext& f) {
    // The entry wrapper's own tests, on the values its uniforms carry.
    const bool studio = make3DEnabled && GetParamValue("Studio_3D", 0.0f) > 0.001f;
    const bool reveal = f.revealWanted;
    if (studio == make3DEnabled && reveal == revealEnabled) return shader;

    // The full build serves every frame that needs all the blocks it has, so
    // a lean build always drops one: its index is never 3.
    const int index = (studio ? 1 : 0) + (reveal ? 2 : 0);
    ffglex::FFGLShader& lean = leanPrograms[index];
    if (!lean.IsReady() && !leanFailed[index]) {
        const std::string code = framework::AssembleEffectProgram(effectSource, studio, reveal);
        leanFailed[index] = !lean.Compile(vertexShaderCode, BuildFragmentSource(code));
    }
    return lean.IsReady() ? lean : shader;
}

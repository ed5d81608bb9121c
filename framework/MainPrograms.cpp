// Lean builds of the main program. The software rasteriser that hosts fall
// back on runs every branch of a program at full price, whatever its condition, so
// the studio relief, the motion reveal and the library's volume relief cost
// every pixel their whole work even while they are switched off. A frame with
// any of them off draws with a build of the same code that leaves the
// switched-off blocks out. The blocks kept still test their own conditions,
// so every build draws the same picture. A frame whose cell table could not
// be made draws with a build that works its cells out per pixel.
#include <algorithm>

#include "framework/EffectAssembly.h"
#include "framework/FXBase.h"
#include "framework/FrameContext.h"

void FXBase::FindReliefSwitches(const std::string& source) {
    const std::vector<std::string> amounts = framework::ReliefAmounts(source);
    reliefUsed = !amounts.empty();
    // Only amounts that are plain parameters can be read per frame; any other
    // keeps the relief in every build.
    reliefAmounts.clear();
    for (const std::string& amount : amounts) reliefAmounts.emplace_back(FindParam(amount));
    reliefSwitchable = std::all_of(reliefAmounts.begin(), reliefAmounts.end(),
                                   [](const ffglqs::ParamHandle& amount) { return amount.IsRegistered(); });
}

ffglex::FFGLShader& FXBase::MainProgramFor(const FrameContext& f) {
    // The GLSL's own tests, on the values its uniforms carry.
    const bool studio = make3DEnabled && params.studio3D.Value() > 0.001f;
    const bool reveal = f.revealWanted;
    const bool relief = reliefUsed && (!reliefSwitchable || std::any_of(reliefAmounts.begin(), reliefAmounts.end(),
                                                                        [](const ffglqs::ParamHandle& amount) {
                                                                            return !(amount.Value() <= 0.001f);
                                                                        }));
    const bool table = f.cellTable;
    if (studio == make3DEnabled && reveal == revealEnabled && relief == reliefUsed && table == CellTableUsed())
        return shader;
    const int index = (studio ? 1 : 0) + (reveal ? 2 : 0) + (relief ? 4 : 0) + (table ? 8 : 0);
    ffglex::FFGLShader& lean = leanPrograms[index];
    if (!lean.IsReady() && !leanFailed[index]) {
        const std::string code = framework::AssembleEffectProgram(effectSource, studio, reveal, relief, table);
        leanFailed[index] = !lean.Compile(vertexShaderCode, BuildFragmentSource(code));
        lean.SetSamplers(framework::kMainSamplers);
    }
    return lean.IsReady() ? lean : shader;
}

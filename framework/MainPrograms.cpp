/*
 * Picks the program build that draws a frame, leaving out the blocks the frame does not need.
 * Setup records which blocks the effect has; For compares them with the frame's and returns either
 * the full build or a leaner one, compiled on first use and kept until Release. Cells does the
 * same for the single cells program.
 */
#include "framework/MainPrograms.h"

#include <algorithm>

#include "framework/EffectAssembly.h"

namespace framework {

void MainPrograms::Setup(const std::string& effectSource, bool withMake3D, bool withReveal, bool withCellTable,
                         std::vector<ffgl::ParamHandle> amounts) {
    source = effectSource;
    make3D = withMake3D;
    reveal = withReveal;
    cellTable = withCellTable;
    reliefUsed = !amounts.empty();
    // Only amounts that are plain parameters can be read per frame; any other
    // keeps the relief in every build.
    reliefSwitchable = std::all_of(amounts.begin(), amounts.end(),
                                   [](const ffgl::ParamHandle& amount) { return amount.IsRegistered(); });
    // Moved last, since the tests above still read amounts.
    reliefAmounts = std::move(amounts);
}

gl::FFGLShader& MainPrograms::For(const framework::Plugin& plugin, gl::FFGLShader& full, const Blocks& frame) {
    // Relief stays in while at least one amount is above 0.001; the negated comparison makes a NaN
    // amount count as on too.
    const bool relief = reliefUsed && (!reliefSwitchable || std::any_of(reliefAmounts.begin(), reliefAmounts.end(),
                                                                        [](const ffgl::ParamHandle& amount) {
                                                                            return !(amount.Value() <= 0.001f);
                                                                        }));
    const bool studio = make3D && frame.studio;
    if (studio == make3D && frame.reveal == reveal && relief == reliefUsed && frame.cellTable == cellTable)
        return full;
    // One bit per block, so each combination has its own slot: studio and relief without the
    // others give 1 + 4 = 5.
    const int index = (studio ? 1 : 0) + (frame.reveal ? 2 : 0) + (relief ? 4 : 0) + (frame.cellTable ? 8 : 0);
    gl::FFGLShader& build = lean[index];
    // A failed compile is remembered, so it is not repeated every frame; Release clears the mark.
    if (!build.IsReady() && !leanFailed[index]) {
        const std::string code = AssembleEffectProgram(source, studio, frame.reveal, relief, frame.cellTable);
        leanFailed[index] = !build.Compile(plugin.VertexSource(), plugin.BuildFragmentSource(code));
        build.SetSamplers(kMainSamplers);
    }
    return build.IsReady() ? build : full;
}

gl::FFGLShader* MainPrograms::Cells(const framework::Plugin& plugin) {
    if (!cells.IsReady() && !cellsFailed) {
        cellsFailed = !cells.Compile(plugin.VertexSource(), plugin.BuildFragmentSource(AssembleCellProgram(source)));
        if (!cellsFailed) cells.SetSamplers(kMainSamplers);
    }
    // On null, RunCellPass reports no table and the frame asks For for a build without it.
    return cells.IsReady() ? &cells : nullptr;
}

void MainPrograms::Release() {
    for (int i = 0; i < kBuilds; ++i) {
        lean[i].Release();
        leanFailed[i] = false;
    }
    cells.Release();
    cellsFailed = false;
}

}  // namespace framework

// Turns an effect's GLSL body into the fragment code of its main program.
#pragma once

#include <string>
#include <vector>

#include "gl/Sampler.h"

namespace framework {

// The main program's samplers: the input, then the analysis fields.
constexpr gl::Sampler kMainInput{"inputTexture", 0};
constexpr gl::Sampler kMainMask{"maskField", 1};
constexpr gl::Sampler kMainMotion{"motionField", 3};
constexpr gl::Sampler kMainPhys{"physField", 5};
constexpr gl::Sampler kMainReveal{"revealField", 6};
constexpr gl::Sampler kMainCells{"cellTable", 4};
constexpr gl::Sampler kMainSamplers[] = {kMainInput, kMainMask, kMainMotion, kMainPhys, kMainReveal, kMainCells};

// The two renames applied to an effect's source: its first "void main()"
// becomes the function the wrapper calls, and every "i_uv" reads fxUV.
std::string SubstituteEffectSource(std::string source);

// The defines and the framework declarations that open the fragment code.
// Without volumeRelief a define leaves the library's volume relief out (a
// lean build for frames whose relief amounts are all off); FX_CELL_TABLE says
// whether the effect reads its cells from the cell table or works them out.
std::string DefineHeader(bool make3D, bool revealEnabled, bool volumeRelief = true, bool cellTable = false);

// Define header + safe maths + the sanitised common library, effect and wrapper.
std::string AssembleEffectProgram(const std::string& source, bool make3D, bool revealEnabled,
                                  bool volumeRelief = true, bool cellTable = false);

// The same code with the cells pass's entry point in place of the main one.
std::string AssembleCellProgram(const std::string& source);

// The amount arguments, as written, of every vol3D and vol3DPM call in an
// effect's source.
std::vector<std::string> ReliefAmounts(const std::string& source);

}  // namespace framework

// Turns an effect's GLSL body into the fragment code of its main program.
#pragma once

#include <string>

namespace framework {

// The two renames applied to an effect's source: its first "void main()"
// becomes the function the wrapper calls, and every "i_uv" reads fxUV.
std::string SubstituteEffectSource(std::string source);

// The two defines and the framework declarations that open the fragment code.
std::string DefineHeader(bool make3D, bool revealEnabled);

// Define header + safe maths + the sanitised common library, effect and wrapper.
std::string AssembleEffectProgram(const std::string& source, bool make3D, bool revealEnabled);

}  // namespace framework

// Guarded versions of the GLSL built-ins that have domain errors, and the
// rewrite that makes ordinary code call them.
#pragma once

#include <string>

namespace glsl {

// The guarded functions (fxPow, fxSqrt, fxLog, fxLog2, fxAtan, fxNormalize,
// fxSmoothstep). Never sanitised itself: its bodies call the raw built-ins.
extern const char* const kSafeMath;

// Renames every occurrence of name that is a whole identifier used as a call.
void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement);

// Routes calls of the seven guarded built-ins to their fx versions.
std::string SanitiseGlsl(std::string text);

}  // namespace glsl

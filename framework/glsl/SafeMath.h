// The rewrite that makes ordinary GLSL call the guarded versions of the
// built-ins that have domain errors (SafeMath.glsl).
#pragma once

#include <string>

namespace framework::glsl {

// Renames every occurrence of name that is a whole identifier used as a call.
void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement);

// Routes calls of the seven guarded built-ins to their fx versions.
std::string SanitiseGlsl(std::string text);

}  // namespace framework::glsl

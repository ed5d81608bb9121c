#pragma once

namespace glsl {

// The main program's entry point: runs the effect, then the studio relief and
// the motion reveal on its output.
extern const char* const kEntryWrapper;

}  // namespace glsl

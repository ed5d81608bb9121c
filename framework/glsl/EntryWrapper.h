#pragma once

namespace glsl {

// The main program's entry point: runs the effect, then the studio relief and
// the motion reveal on its output.
extern const char* const kEntryWrapper;

// The cells pass's entry point: each texel of the effect's cell table is what
// the effect's cellTexel gives for it.
extern const char* const kCellWrapper;

}  // namespace glsl

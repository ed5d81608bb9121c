// The vertex stage every full-screen pass shares with the screen quad.
#pragma once

namespace glsl {

// Position at attribute 0, texture coordinate at attribute 1, handed on as uv.
extern const char* const kQuadVS;

}  // namespace glsl

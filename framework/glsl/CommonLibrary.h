// The GLSL library every effect of the family is written against: analysis
// field uniforms, coordinate helpers, input access, hashing and noise, volume
// relief, studio lighting and premultiplied output helpers.
#pragma once

namespace glsl {

// "VeyFX common". Written with the ordinary built-in names and sanitised with
// the effect source, so its pow/sqrt/normalize/smoothstep calls reach the
// guarded fx versions. Expects the host header, the parameter uniforms, the
// define header and the safe-mathematics library ahead of it.
extern const char* const kCommonLibrary;

}  // namespace glsl

// Loads the GL entry points beyond 1.1 through GLEW, once per process, from
// the context current on the calling thread.
#pragma once

namespace gl {

// True when the core entry points are usable. Leaves no GL error behind.
bool LoadEntryPoints();

}  // namespace gl

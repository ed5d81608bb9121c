// macOS's GL lives in the OpenGL framework. The plugin links against no
// framework: it finds each entry point there at run time, as GLEW does.
#pragma once

namespace platform {

// The address of a C function of the OpenGL framework (CGL or GL), or null.
void* OpenGLFrameworkSymbol(const char* name);

}  // namespace platform

#include "gl/EntryPoints.h"

#include <GL/glew.h>

namespace gl {

bool LoadEntryPoints() {
    static const bool loaded = [] {
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        // GLEW probes with calls a core context rejects; the host must not see those errors.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (err == GLEW_OK) return true;
        // A GLEW built for GLX reports "no GLX display" on an EGL context after
        // it has loaded every entry point; then the core ones decide. No other
        // system's GLEW gives this code.
        return err == GLEW_ERROR_NO_GLX_DISPLAY && glCreateProgram && glGenFramebuffers && glGenVertexArrays &&
               glBindFramebuffer && glUniform1f && glGenQueries;
    }();
    return loaded;
}

}  // namespace gl

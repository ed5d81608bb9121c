/*
 * Clears a target through a scoped framebuffer binding, doing nothing when none exists; the clear
 * colour is left at zero.
 */
#include "gl/Framebuffer.h"

#include "gl/ScopedBindings.h"

namespace gl {

void FFGLFBO::ClearToZero() {
    if (!Exists()) return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    {
        ScopedFBOBinding bind(GetGLID());
        glViewport(0, 0, GetWidth(), GetHeight());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

}  // namespace gl

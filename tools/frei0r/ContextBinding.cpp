/*
 * Saves the calling thread's EGL state and later restores it.
 */
#include "tools/frei0r/ContextBinding.h"

#include "host/HeadlessGL.h"

namespace veyfrei0r {

ContextBinding::ContextBinding()
    : api(eglQueryAPI()),
      display(eglGetCurrentDisplay()),
      context(eglGetCurrentContext()),
      draw(eglGetCurrentSurface(EGL_DRAW)),
      read(eglGetCurrentSurface(EGL_READ)) {
    // Comes after the queries, because eglGetCurrentContext answers for the bound API.
    eglBindAPI(EGL_OPENGL_API);
}

ContextBinding::~ContextBinding() {
    // Releasing acts on the bound API, so it precedes the switch back.
    host::HeadlessGL::ReleaseCurrent();
    eglBindAPI(api);
    if (context != EGL_NO_CONTEXT) eglMakeCurrent(display, draw, read, context);
}

}  // namespace veyfrei0r

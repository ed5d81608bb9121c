// A scope in which the filter may make its GL context current on whatever
// thread the editor calls from. The thread's own EGL state (bound API,
// current context and surfaces) is put back afterwards: an editor may render
// with EGL itself.
#pragma once

#include <EGL/egl.h>

namespace veyfrei0r {

class ContextBinding {
public:
    // Remembers the thread's state and binds the OpenGL API, which EGL keeps
    // per thread (a fresh thread starts with OpenGL ES).
    ContextBinding();
    ~ContextBinding();
    ContextBinding(const ContextBinding&) = delete;
    ContextBinding& operator=(const ContextBinding&) = delete;

private:
    EGLenum api;
    EGLDisplay display;
    EGLContext context;
    EGLSurface draw, read;
};

}  // namespace veyfrei0r

/*
 * Makes a core context with no window and no drawing surface, so pixels have to go to framebuffer
 * objects. Create takes the shared display, binds the OpenGL API, makes the context and hands over
 * to Activate. Destroy undoes just the context, since the display belongs to the process and
 * outlives each object. It releases the context only if the calling thread holds it, so run it on
 * the thread that made it current.
 */
#include "host/HeadlessGL.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace host {

namespace {

// Initialised on the first call and kept in a static, so a failure is remembered too and later
// calls return EGL_NO_DISPLAY without another try.
EGLDisplay SurfacelessDisplay() {
    static EGLDisplay display = [] {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) return EGL_NO_DISPLAY;
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) return d;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

}  // namespace

void* CurrentGLContext() { return eglGetCurrentContext(); }

bool HeadlessGL::Create(int major, int minor, bool debug) {
    Destroy();
    display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "no surfaceless EGL display (is Mesa's EGL installed?)";
        return false;
    }
    // The API choice is per thread and starts as OpenGL ES, so without this the desktop core
    // attributes below would not fit.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind the OpenGL API";
        return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // No match is not an error yet: a null config is passed on, and eglCreateContext decides
    // whether it can do without one.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_CONTEXT_OPENGL_DEBUG,
                                     debug ? EGL_TRUE : EGL_FALSE,
                                     EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        char text[64];
        std::snprintf(text, sizeof text, "eglCreateContext failed (0x%x)", eglGetError());
        error = text;
        return false;
    }
    return Activate("eglMakeCurrent");
}

void HeadlessGL::Destroy() {
    if (context != EGL_NO_CONTEXT) {
        // EGL keeps a destroyed context alive while it is current, so it is released first.
        if (eglGetCurrentContext() == context) ReleaseCurrent();
        eglDestroyContext(display, context);
        context = EGL_NO_CONTEXT;
    }
}

bool HeadlessGL::MakeCurrent() const {
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

void HeadlessGL::ReleaseCurrent() {
    EGLDisplay d = SurfacelessDisplay();
    if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace host

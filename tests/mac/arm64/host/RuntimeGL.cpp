/*
 * Opens an OpenGL core context without a window or any surface and fills the table of GL functions
 * that the host draws with. Create goes step by step from the library through display and context
 * to the entry points, and stops at the first failure with its reason in error. Each handle is
 * stored in a member as soon as it exists, so the destructor can release whatever a failed Create
 * left behind. The table of EGL calls is not kept; both look it up again from the library handle.
 */
#include "RuntimeGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>

namespace lookhost {

namespace {

// The EGL calls made here, looked up in libEGL.so.1 by name.
struct EGL {
    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLGETERRORPROC GetError = nullptr;
    PFNEGLINITIALIZEPROC Initialize = nullptr;
    PFNEGLTERMINATEPROC Terminate = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
};

// Fn is deduced from the member passed in, so the cast always matches that member's type.
template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

EGL LoadEGL(void* library) {
    EGL e;
    const bool all = Resolve(library, "eglGetProcAddress", e.GetProcAddress) &&
                     Resolve(library, "eglGetError", e.GetError) && Resolve(library, "eglInitialize", e.Initialize) &&
                     Resolve(library, "eglTerminate", e.Terminate) && Resolve(library, "eglBindAPI", e.BindAPI) &&
                     Resolve(library, "eglChooseConfig", e.ChooseConfig) &&
                     Resolve(library, "eglCreateContext", e.CreateContext) &&
                     Resolve(library, "eglDestroyContext", e.DestroyContext) &&
                     Resolve(library, "eglMakeCurrent", e.MakeCurrent);
    // The chain above stops at the first missing name. Clearing GetProcAddress makes that one
    // pointer the sign for the whole table: callers test it alone before they use any call.
    if (!all) e.GetProcAddress = nullptr;
    return e;
}

}  // namespace

RuntimeGL::~RuntimeGL() {
    // Null when nothing was loaded, and then there is no display or context either.
    if (!library) return;
    const EGL egl = LoadEGL(library);
    if (egl.GetProcAddress && context) {
        // A context that is still current is only marked for deletion by eglDestroyContext, so it
        // is released from the thread first.
        egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl.DestroyContext(display, context);
    }
    if (egl.GetProcAddress && display) egl.Terminate(display);
    // libEGL stays loaded: Mesa's drivers keep threads and atexit handlers.
}

bool RuntimeGL::Fail(const std::string& what) {
    error = what;
    return false;
}

// Meant to be called once per object. The context becomes current on the calling thread, and GL
// calls have to be made from that thread.
bool RuntimeGL::Create(int major, int minor) {
    library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library) return Fail(std::string("cannot load libEGL.so.1: ") + dlerror());
    const EGL egl = LoadEGL(library);
    if (!egl.GetProcAddress) return Fail("libEGL.so.1 lacks a core EGL call");
    // An extension call need not be exported by the library, so it is asked for through
    // eglGetProcAddress and not through dlsym.
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.GetProcAddress("eglGetPlatformDisplayEXT"));
    if (!platformDisplay) return Fail("no eglGetPlatformDisplayEXT");
    display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint eglMajor = 0, eglMinor = 0;
    if (display == EGL_NO_DISPLAY || !egl.Initialize(display, &eglMajor, &eglMinor))
        return Fail("no surfaceless EGL display (is Mesa's EGL installed?)");
    if (!egl.BindAPI(EGL_OPENGL_API)) return Fail("EGL cannot bind the OpenGL API");
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no config is not an error yet: a null config asks for a context without one, and
    // eglCreateContext decides whether the driver accepts that.
    if (!egl.ChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,       major,
                                     EGL_CONTEXT_MINOR_VERSION,       minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    context = egl.CreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        char text[64];
        std::snprintf(text, sizeof text, "eglCreateContext failed (0x%x)", egl.GetError());
        return Fail(text);
    }
    // Without a surface there is no default framebuffer to draw to, so rendering needs a
    // framebuffer object such as the one in Surfaces.
    if (!egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return Fail("eglMakeCurrent failed");
// Expands to one load and one test per entry of the list, and the first missing function ends
// Create with its name.
#define LOOKHOST_GL_LOAD(type, name)                                                          \
    functions.name = reinterpret_cast<type>(egl.GetProcAddress("gl" #name));                  \
    if (!functions.name) return Fail("no GL entry point gl" #name);
    LOOKHOST_GL_FUNCTIONS(LOOKHOST_GL_LOAD)
#undef LOOKHOST_GL_LOAD
    return true;
}

}  // namespace lookhost

// A headless OpenGL core context on Mesa's surfaceless EGL platform: the
// stand-in for a live host's render context.
#pragma once

#include <EGL/egl.h>

#include <string>

namespace host {

class HeadlessGL {
public:
    HeadlessGL() = default;
    ~HeadlessGL() { Destroy(); }
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // Creates a core context of at least the given version and makes it
    // current; loads GL entry points for the host's own use. Debug contexts
    // report GL errors through the debug output.
    bool Create(int major = 4, int minor = 1, bool debug = true);
    void Destroy();

    bool MakeCurrent() const;
    static void ReleaseCurrent();

    EGLContext Context() const { return context; }
    const std::string& Error() const { return error; }
    // "major.minor" of the context actually created.
    std::string Version() const;

private:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;
};

// Loads GL entry points once per process for host-side calls (GLEW). On an
// EGL context GLEW may report its GLX error after loading everything; the
// presence of the core entry points decides.
bool LoadHostGL();

}  // namespace host

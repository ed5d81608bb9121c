// A headless OpenGL core context: the stand-in for a live host's render
// context. On Linux a context on Mesa's surfaceless EGL platform; on Windows
// a WGL context on a hidden window.
#pragma once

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

    // The system's context handle (EGLContext, HGLRC); null when none.
    void* Context() const { return context; }
    const std::string& Error() const { return error; }
    // "major.minor" of the context actually created.
    std::string Version() const;

private:
    // The last step of Create on every system: the new context current and
    // the host's entry points loaded; on failure the context is destroyed.
    bool Activate(const char* makeCurrentCall);

    void* display = nullptr;  // EGLDisplay; the hidden window's HDC on Windows
    void* window = nullptr;   // the hidden HWND on Windows
    void* context = nullptr;  // EGLContext or HGLRC
    std::string error;
};

// The context current on this thread, whichever kind it is; null for none.
void* CurrentGLContext();

}  // namespace host

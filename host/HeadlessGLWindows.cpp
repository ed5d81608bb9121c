/*
 * Makes a core context on a window that stays hidden. WGL needs two rounds: a throwaway window and
 * legacy context yield wglCreateContextAttribsARB once per process, then each Create opens its own
 * window, gives it the same kind of pixel format and calls that function. Handles go into the
 * members as soon as they exist, so Destroy can clean up when a later step fails. Destroy must run
 * on the thread that made the window, as Windows lets no other thread destroy it.
 */
#include "host/HeadlessGL.h"

#include <GL/glew.h>
#include <GL/wglew.h>
#include <windows.h>

namespace host {

namespace {

const wchar_t* const kWindowClass = L"VeyHeadlessGL";

// A class name can be registered once per module, so the result is kept in a static and later
// windows reuse the class. CS_OWNDC gives each window a device context of its own, which keeps its
// settings between uses.
bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}

// A window that is never shown: WGL needs a device context with a pixel
// format before it makes any context.
HWND HiddenWindow() {
    if (!RegisterWindowClass()) return nullptr;
    return CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Windows lets a window's pixel format be set once, so this wants a fresh window. Sharing the
// request matters as well: an address from wglGetProcAddress holds for contexts of the same pixel
// format, and the one fetched here is used with a later window.
bool SetRgbaPixelFormat(HDC dc) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    const int format = ChoosePixelFormat(dc, &pfd);
    return format != 0 && SetPixelFormat(dc, format, &pfd);
}

// Core contexts come only from wglCreateContextAttribsARB, which only a
// current (legacy) context can hand out. Fetched once through a throwaway
// window and context.
PFNWGLCREATECONTEXTATTRIBSARBPROC CreateContextAttribs(std::string& error) {
    static PFNWGLCREATECONTEXTATTRIBSARBPROC fn = nullptr;
    static std::string failure;
    // The lambda runs on the first call; its failure text is kept in a static so that later
    // callers get the same message. Once its window exists, that first call also leaves the thread
    // without a current context.
    static const bool tried = [] {
        HWND window = HiddenWindow();
        if (!window) {
            failure = "cannot create a hidden window (is a display set?)";
            return true;
        }
        HDC dc = GetDC(window);
        HGLRC legacy = nullptr;
        if (!SetRgbaPixelFormat(dc)) {
            failure = "no RGBA pixel format with OpenGL support";
        } else if (!(legacy = wglCreateContext(dc)) || !wglMakeCurrent(dc, legacy)) {
            failure = "cannot make a legacy WGL context current";
        } else {
            fn = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
                reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
            if (!fn) failure = "the driver has no wglCreateContextAttribsARB";
        }
        // Unbound before deletion, also when an earlier step failed and legacy is null.
        wglMakeCurrent(nullptr, nullptr);
        if (legacy) wglDeleteContext(legacy);
        ReleaseDC(window, dc);
        DestroyWindow(window);
        return true;
    }();
    (void)tried;
    if (!fn) error = failure;
    return fn;
}

}  // namespace

void* CurrentGLContext() { return static_cast<void*>(wglGetCurrentContext()); }

bool HeadlessGL::Create(int major, int minor, bool debug) {
    Destroy();
    PFNWGLCREATECONTEXTATTRIBSARBPROC createContext = CreateContextAttribs(error);
    if (!createContext) return false;
    HWND hwnd = HiddenWindow();
    if (!hwnd) {
        error = "cannot create a hidden window";
        return false;
    }
    window = hwnd;
    HDC dc = GetDC(hwnd);
    display = dc;
    if (!SetRgbaPixelFormat(dc)) {
        error = "no RGBA pixel format with OpenGL support";
        Destroy();
        return false;
    }
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                           major,
                           WGL_CONTEXT_MINOR_VERSION_ARB,
                           minor,
                           WGL_CONTEXT_PROFILE_MASK_ARB,
                           WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                           WGL_CONTEXT_FLAGS_ARB,
                           debug ? WGL_CONTEXT_DEBUG_BIT_ARB : 0,
                           0};
    context = createContext(dc, nullptr, attribs);
    if (!context) {
        error = "wglCreateContextAttribsARB failed (error " + std::to_string(GetLastError()) + ")";
        Destroy();
        return false;
    }
    return Activate("wglMakeCurrent");
}

// Context first, then the device context, then the window it came from: the reverse of Create. The
// members are nulled, so a second call does nothing.
void HeadlessGL::Destroy() {
    if (context) {
        if (wglGetCurrentContext() == static_cast<HGLRC>(context)) ReleaseCurrent();
        wglDeleteContext(static_cast<HGLRC>(context));
        context = nullptr;
    }
    if (window) {
        if (display) ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(display));
        DestroyWindow(static_cast<HWND>(window));
        window = nullptr;
    }
    display = nullptr;
}

bool HeadlessGL::MakeCurrent() const {
    return context && wglMakeCurrent(static_cast<HDC>(display), static_cast<HGLRC>(context));
}

void HeadlessGL::ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

}  // namespace host

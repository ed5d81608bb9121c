// A surfaceless EGL context on Mesa with GL 4.x core, opened entirely at run
// time: libEGL.so.1 is dlopen-ed and every GL entry point comes from
// eglGetProcAddress, so the same source builds for aarch64 where no arm64
// development package (and so no libEGL.so to link) is installed.
#pragma once

#include <GL/glcorearb.h>

#include <string>

namespace lookhost {

// The GL calls the host itself makes.
#define LOOKHOST_GL_FUNCTIONS(X)                                       \
    X(PFNGLGETERRORPROC, GetError)                                     \
    X(PFNGLGETSTRINGPROC, GetString)                                   \
    X(PFNGLGENTEXTURESPROC, GenTextures)                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                               \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                 \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                           \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)         \
    X(PFNGLVIEWPORTPROC, Viewport)                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                 \
    X(PFNGLCLEARPROC, Clear)                                           \
    X(PFNGLREADPIXELSPROC, ReadPixels)

struct GL {
#define LOOKHOST_GL_MEMBER(type, name) type name = nullptr;
    LOOKHOST_GL_FUNCTIONS(LOOKHOST_GL_MEMBER)
#undef LOOKHOST_GL_MEMBER
};

class RuntimeGL {
public:
    RuntimeGL() = default;
    ~RuntimeGL();
    RuntimeGL(const RuntimeGL&) = delete;
    RuntimeGL& operator=(const RuntimeGL&) = delete;

    // Opens the display, creates a core context of at least the version
    // given, makes it current and loads the host's entry points.
    bool Create(int major, int minor);
    const GL& gl() const { return functions; }
    const std::string& Error() const { return error; }

private:
    bool Fail(const std::string& what);

    void* library = nullptr;  // libEGL.so.1
    void* display = nullptr;
    void* context = nullptr;
    GL functions;
    std::string error;
};

}  // namespace lookhost

// GLEW declares the GL 1.1 functions as plain C functions, which on macOS
// only the OpenGL framework defines. These definitions stand in for them:
// each finds the framework's function once and calls it, so the plugin links
// against no framework.
#include <GL/glew.h>

#include "platform/OpenGLFrameworkMac.h"

// Each use defines a plain C function with the name GLEW declares. The parameter list is pasted
// twice, into the definition and into the pointer type, so the framework's function is called with
// the same types. The argument list must repeat the names in the same order, since two swapped
// arguments of one type would still compile. The lookup string is made from the name itself, so
// the two cannot drift apart. The local static is filled at the first call, once even if several
// threads arrive together. Returning the call works for void functions too, as C++ lets them
// return a void expression.
#define VEY_FORWARD(Result, name, params, args)                                                 \
    extern "C" Result GLAPIENTRY name params {                                                  \
        using Fn = Result(GLAPIENTRY*) params;                                                  \
        static const Fn fn = reinterpret_cast<Fn>(platform::OpenGLFrameworkSymbol(#name));      \
        return fn args;                                                                         \
    }

// A row must match GLEW's declaration exactly: two C functions of one name cannot differ in their
// types, so a mismatch stops the build. A further GL 1.1 call in the plugin needs a row of its
// own.
VEY_FORWARD(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
VEY_FORWARD(void, glClear, (GLbitfield mask), (mask))
VEY_FORWARD(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))
VEY_FORWARD(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
VEY_FORWARD(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
VEY_FORWARD(void, glDisable, (GLenum capability), (capability))
VEY_FORWARD(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
VEY_FORWARD(void, glEnable, (GLenum capability), (capability))
VEY_FORWARD(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
VEY_FORWARD(void, glGetBooleanv, (GLenum name, GLboolean* values), (name, values))
VEY_FORWARD(GLenum, glGetError, (), ())
VEY_FORWARD(void, glGetFloatv, (GLenum name, GLfloat* values), (name, values))
VEY_FORWARD(void, glGetIntegerv, (GLenum name, GLint* values), (name, values))
VEY_FORWARD(const GLubyte*, glGetString, (GLenum name), (name))
VEY_FORWARD(GLboolean, glIsEnabled, (GLenum capability), (capability))
VEY_FORWARD(GLboolean, glIsTexture, (GLuint texture), (texture))
VEY_FORWARD(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))
VEY_FORWARD(void, glTexImage2D,
            (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
             GLenum format, GLenum type, const void* pixels),
            (target, level, internalFormat, width, height, border, format, type, pixels))
VEY_FORWARD(void, glPixelStorei, (GLenum name, GLint value), (name, value))
VEY_FORWARD(void, glReadPixels,
            (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),
            (x, y, width, height, format, type, pixels))
VEY_FORWARD(void, glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))
VEY_FORWARD(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

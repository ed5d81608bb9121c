/*
 * Ends context creation alike on both systems and reads the version from GL itself; when a step
 * fails, its message stays in error, because Destroy clears the handles but leaves that text
 * alone.
 */
#include "host/HeadlessGL.h"

#include <GL/glew.h>

#include "gl/EntryPoints.h"

namespace host {

bool HeadlessGL::Activate(const char* makeCurrentCall) {
    if (!MakeCurrent()) {
        error = std::string(makeCurrentCall) + " failed";
        Destroy();
        return false;
    }
    if (!gl::LoadEntryPoints()) {
        error = "cannot load OpenGL entry points";
        Destroy();
        return false;
    }
    return true;
}

std::string HeadlessGL::Version() const {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace host

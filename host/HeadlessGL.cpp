#include "host/HeadlessGL.h"

#include <GL/glew.h>

namespace host {

std::string HeadlessGL::Version() const {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace host

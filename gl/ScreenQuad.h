// Two triangles covering clip space: position (vec4) at attribute 0, texture
// coordinate (vec2, (0,0) bottom left) at attribute 1.
#pragma once

#include <GL/glew.h>

namespace gl {

class FFGLScreenQuad {
public:
    FFGLScreenQuad() = default;
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

    // Needs a current context; leaves no vertex array or buffer bound.
    bool Initialise();
    void Draw() const;
    // One triangle strip of four vertices per instance, for vertex stages
    // that place each instance's quad from gl_VertexID and gl_InstanceID
    // (the quad's own attributes go unread).
    void DrawQuads(int instances) const;
    void Release();
    bool IsReady() const { return vao != 0; }

private:
    GLuint vao = 0;
    GLuint vbo = 0;
};

}  // namespace gl

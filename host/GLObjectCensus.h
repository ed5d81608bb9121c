// Counting the GL objects alive on the current context, by kind, so a host can
// tell whether a plugin gave back everything it made. GL has no "list all
// objects" query: names are probed one by one with the glIs* functions.
//
// Mesa hands out names above the highest one it ever gave (it reuses freed
// names only when configured to), so the name a fresh glGen* call returns
// bounds every live name of that kind. Scans go up to that bound, and never
// below 4096 in case a driver does reuse names.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace host {

enum class GLObjectKind { Texture, Framebuffer, Renderbuffer, Program, Shader, Buffer, VertexArray, Query, Sampler };
constexpr size_t kGLObjectKinds = 9;

// "textures", "framebuffers", ...
const char* GLObjectKindName(GLObjectKind kind);
GLObjectKind GLObjectKindAt(size_t index);

// Whether the name is a live object of that kind on the current context.
// Framebuffers, vertex arrays and queries count once they have been bound.
bool IsGLObject(GLObjectKind kind, GLuint name);

// The name the current context would give the next object of that kind. A
// name is made and deleted to find out; no binding changes.
GLuint NextGLName(GLObjectKind kind);

// Live names of one kind in [first, last).
std::vector<GLuint> LiveGLNames(GLObjectKind kind, GLuint first, GLuint last);

struct GLObjectCensus {
    std::array<size_t, kGLObjectKinds> counts{};

    // Every kind on the current context, names 1 .. max(4096, next name).
    static GLObjectCensus Take();

    size_t Total() const;
    size_t Count(GLObjectKind kind) const { return counts[static_cast<size_t>(kind)]; }
    // "textures 12, framebuffers 10, ..." (kinds with a count only; "none" when empty).
    std::string Describe() const;
    // One line per kind whose count differs: "textures: 3 -> 5".
    std::vector<std::string> DifferencesFrom(const GLObjectCensus& before) const;
};

}  // namespace host

/*
 * Counts the live GL objects of each kind by asking the current context about one name after
 * another, and compares two such counts. Take probes for an upper end per kind, scans the names
 * below it and stores how many answered. Only totals are kept, so one object replaced by another
 * of its kind does not show as a difference.
 */
#include "host/GLObjectCensus.h"

#include <algorithm>

namespace host {

namespace {

// A floor for the scan, because a driver may hand out a freed low name while higher ones are still
// in use.
constexpr GLuint kMinimumScan = 4096;

}  // namespace

const char* GLObjectKindName(GLObjectKind kind) {
    switch (kind) {
        case GLObjectKind::Texture: return "textures";
        case GLObjectKind::Framebuffer: return "framebuffers";
        case GLObjectKind::Renderbuffer: return "renderbuffers";
        case GLObjectKind::Program: return "programs";
        case GLObjectKind::Shader: return "shaders";
        case GLObjectKind::Buffer: return "buffers";
        case GLObjectKind::VertexArray: return "vertex arrays";
        case GLObjectKind::Query: return "queries";
        case GLObjectKind::Sampler: return "samplers";
    }
    return "objects";
}

// The cast is unchecked: index must be below kGLObjectKinds, and the loops here rely on the kinds
// being numbered from 0 without gaps.
GLObjectKind GLObjectKindAt(size_t index) { return static_cast<GLObjectKind>(index); }

// For kinds such as textures and buffers, GL says yes only after a generated name has first been
// bound, so names merely reserved are not counted.
bool IsGLObject(GLObjectKind kind, GLuint name) {
    switch (kind) {
        case GLObjectKind::Texture: return glIsTexture(name) == GL_TRUE;
        case GLObjectKind::Framebuffer: return glIsFramebuffer(name) == GL_TRUE;
        case GLObjectKind::Renderbuffer: return glIsRenderbuffer(name) == GL_TRUE;
        case GLObjectKind::Program: return glIsProgram(name) == GL_TRUE;
        case GLObjectKind::Shader: return glIsShader(name) == GL_TRUE;
        case GLObjectKind::Buffer: return glIsBuffer(name) == GL_TRUE;
        case GLObjectKind::VertexArray: return glIsVertexArray(name) == GL_TRUE;
        case GLObjectKind::Query: return glIsQuery(name) == GL_TRUE;
        case GLObjectKind::Sampler: return glIsSampler(name) == GL_TRUE;
    }
    return false;
}

// Makes one object or name and deletes it at once, so the probe does not add to the count it
// serves.
GLuint NextGLName(GLObjectKind kind) {
    GLuint name = 0;
    switch (kind) {
        case GLObjectKind::Texture:
            glGenTextures(1, &name);
            glDeleteTextures(1, &name);
            break;
        case GLObjectKind::Framebuffer:
            glGenFramebuffers(1, &name);
            glDeleteFramebuffers(1, &name);
            break;
        case GLObjectKind::Renderbuffer:
            glGenRenderbuffers(1, &name);
            glDeleteRenderbuffers(1, &name);
            break;
        case GLObjectKind::Program:
            name = glCreateProgram();
            glDeleteProgram(name);
            break;
        case GLObjectKind::Shader:
            // Programs and shaders share one name space.
            name = glCreateShader(GL_VERTEX_SHADER);
            glDeleteShader(name);
            break;
        case GLObjectKind::Buffer:
            glGenBuffers(1, &name);
            glDeleteBuffers(1, &name);
            break;
        case GLObjectKind::VertexArray:
            glGenVertexArrays(1, &name);
            glDeleteVertexArrays(1, &name);
            break;
        case GLObjectKind::Query:
            glGenQueries(1, &name);
            glDeleteQueries(1, &name);
            break;
        case GLObjectKind::Sampler:
            glGenSamplers(1, &name);
            glDeleteSamplers(1, &name);
            break;
    }
    return name;
}

std::vector<GLuint> LiveGLNames(GLObjectKind kind, GLuint first, GLuint last) {
    std::vector<GLuint> names;
    // Zero is skipped, as it names no object, and last is exclusive: 0 and 4 test the names 1, 2
    // and 3.
    for (GLuint n = std::max<GLuint>(first, 1); n < last; ++n)
        if (IsGLObject(kind, n)) names.push_back(n);
    return names;
}

GLObjectCensus GLObjectCensus::Take() {
    GLObjectCensus census;
    for (size_t k = 0; k < kGLObjectKinds; ++k) {
        const GLObjectKind kind = GLObjectKindAt(k);
        // If the probe answers 12, names 1 to 4095 are scanned; if 5000, names 1 to 4999. Leaving
        // out the probed name costs nothing, as it was just deleted.
        census.counts[k] = LiveGLNames(kind, 1, std::max(kMinimumScan, NextGLName(kind))).size();
    }
    return census;
}

size_t GLObjectCensus::Total() const {
    size_t total = 0;
    for (size_t c : counts) total += c;
    return total;
}

std::string GLObjectCensus::Describe() const {
    std::string text;
    for (size_t k = 0; k < kGLObjectKinds; ++k) {
        // Kinds without objects are left out, giving for instance "textures 3, buffers 1".
        if (!counts[k]) continue;
        if (!text.empty()) text += ", ";
        text += std::string(GLObjectKindName(GLObjectKindAt(k))) + " " + std::to_string(counts[k]);
    }
    return text.empty() ? "none" : text;
}

// Call it on the later census: with 3 textures before and 5 now, it gives "textures: 3 -> 5".
// Equal counts give an empty list.
std::vector<std::string> GLObjectCensus::DifferencesFrom(const GLObjectCensus& before) const {
    std::vector<std::string> lines;
    for (size_t k = 0; k < kGLObjectKinds; ++k)
        if (counts[k] != before.counts[k])
            lines.push_back(std::string(GLObjectKindName(GLObjectKindAt(k))) + ": " +
                            std::to_string(before.counts[k]) + " -> " + std::to_string(counts[k]));
    return lines;
}

}  // namespace host

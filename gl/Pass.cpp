/*
 * Links a pass's program on first need and checks that the 2D samplers it reads have a texture
 * unit. Pass::Draw calls Pass::Link before each draw, so a ready pass returns at once and a failed
 * one stays failed until Release. PassGroup runs the same calls over the passes that joined it.
 */
#include "gl/Pass.h"

#include <algorithm>
#include <cstring>

#include "gl/QuadVS.glsl.h"

namespace gl {

bool Pass::Link() {
    if (program.IsReady()) return true;
    if (failed) return false;
    failed = !program.Compile(kQuadVS, fragment);
    if (failed) return false;
    const std::vector<std::string> missing = SamplersWithoutUnit(program.GetGLID(), samplers);
    if (!missing.empty()) {
        std::string names;
        // Each name brings its own leading space, because ReportShaderError joins its two texts
        // without one.
        for (const std::string& name : missing) names += " " + name;
        gl::ReportShaderError("Pass error: samplers without a unit:", names);
        // Dropping the program keeps IsReady false; otherwise the next Link would return true at
        // its first line.
        program.Release();
        failed = true;
        return false;
    }
    program.SetSamplers(samplers.data(), samplers.size());
    return true;
}

void Pass::Release() {
    program.Release();
    failed = false;
}

bool PassGroup::Link(std::initializer_list<const Pass*> except) {
    // Stops at the first failure; passes after it stay unlinked until their own Draw or another
    // Link.
    for (Pass* pass : passes)
        if (std::find(except.begin(), except.end(), pass) == except.end() && !pass->Link()) return false;
    return true;
}

void PassGroup::Release() {
    for (Pass* pass : passes) pass->Release();
}

std::vector<std::string> SamplersWithoutUnit(GLuint program, const std::vector<Sampler>& samplers) {
    std::vector<std::string> missing;
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // GL's longest length counts the terminating null; the minimum of 1 keeps a valid buffer when
    // there are no uniforms.
    std::vector<char> name(static_cast<size_t>(std::max(longest, 1)));
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr, &size, &type,
                           name.data());
        const bool sampler = type == GL_SAMPLER_2D || type == GL_INT_SAMPLER_2D || type == GL_UNSIGNED_INT_SAMPLER_2D;
        if (!sampler) continue;
        const bool listed = std::any_of(samplers.begin(), samplers.end(),
                                        [&](const Sampler& s) { return std::strcmp(s.name, name.data()) == 0; });
        if (!listed) missing.emplace_back(name.data());
    }
    return missing;
}

}  // namespace gl

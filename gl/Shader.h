// A GLSL program compiled through the shared program cache, with uniform
// locations looked up by name once per link.
#pragma once

#include <GL/glew.h>

#include "gl/Sampler.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace gl {
struct ProgramCacheEntry;
}

namespace gl {

class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader() { Release(); }
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    // Needs a current GL context. An empty geometry or fragment source means
    // that stage is absent.
    bool Compile(const std::string& vertex, const std::string& fragment) { return Compile(vertex, "", fragment); }
    bool Compile(const std::string& vertex, const std::string& geometry, const std::string& fragment);
    // The same, then points each sampler at its unit; the program keeps that,
    // so no frame needs to send it.
    bool Compile(const std::string& vertex, const std::string& fragment, std::initializer_list<gl::Sampler> samplers);
    // Points each sampler at its unit without touching the current program.
    void SetSamplers(const gl::Sampler* samplers, size_t count);
    void SetSamplers(std::initializer_list<gl::Sampler> samplers) { SetSamplers(samplers.begin(), samplers.size()); }
    template <size_t N>
    void SetSamplers(const gl::Sampler (&samplers)[N]) {
        SetSamplers(samplers, N);
    }
    // Points a uniform block at its binding point, also without touching the
    // current program; a block the program does not have is left alone.
    void SetUniformBlock(const gl::UniformBlock& block);
    void SetTransformFeedbackVaryings(std::vector<std::string> names) { varyings = std::move(names); }
    // Drops this object's hold on its program; safe when nothing is held.
    void Release();

    bool IsReady() const { return program != 0; }
    GLuint GetGLID() const { return program; }

    // -1 when the program has no active uniform of that name.
    GLint FindUniform(const char* name);
    void Set(const char* name, float v);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int v);

private:
    GLuint CompileStage(GLenum type, const std::string& source, const char* errorPrefix);

    GLuint vertexShader = 0;
    GLuint geometryShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    std::vector<std::string> varyings;
    std::unordered_map<std::string, GLint> uniformLocations;
    gl::ProgramCacheEntry* shared = nullptr;
};

// Writes a compiler or linker message where a developer will see it.
void ReportShaderError(const char* prefix, const std::string& log);

// A compiler names each source string by its number alone. The GLSL files'
// #line markers put their file's number f into the line numbers (line n is
// f * 100000 + n) and name the file in a comment ("#line 300007 3 //
// framework/glsl/Mask.glsl"): the log with each message's place
// ("0:300007(12): error", "3(300007) : error") given as that file and line.
std::string NameSourceFiles(const std::string& log, const std::string& source);

}  // namespace gl

#include "gl/Shader.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "gl/ProgramCache.h"
#include "platform/Platform.h"

namespace ffglex {

void ReportShaderError(const char* prefix, const std::string& log) {
    const std::string text = std::string(prefix) + log;
    platform::DebugOutput(text.c_str());
    platform::DebugOutput("\n");
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

std::string NameSourceFiles(const std::string& log, const std::string& source) {
    constexpr long kFileLines = 100000;
    std::map<long, std::string> names;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream marker(line);
        std::string directive, slashes, name;
        long encoded = 0, number = 0;
        if (marker >> directive >> encoded >> number >> slashes >> name && directive == "#line" && slashes == "//")
            names[number] = name;
    }
    if (names.empty()) return log;

    // Digits from `at`, and the position after them.
    auto digits = [](const std::string& text, size_t at, long& value) {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        value = end > at && end - at < 12 ? std::stol(text.substr(at, end - at)) : -1;
        return end;
    };
    std::string named;
    std::istringstream messages(log);
    for (std::string line; std::getline(messages, line);) {
        // Some drivers open a message with its severity.
        size_t at = 0;
        for (const std::string severity : {"ERROR: ", "WARNING: "})
            if (line.compare(0, severity.size(), severity) == 0) at = severity.size();
        long string = -1, place = -1;
        const size_t afterString = digits(line, at, string);
        const bool parenthesis = afterString < line.size() && line[afterString] == '(';
        if (string >= 0 && afterString < line.size() && (parenthesis || line[afterString] == ':')) {
            const size_t end = digits(line, afterString + 1, place);
            const auto name = names.find(place / kFileLines);
            if (place >= kFileLines && name != names.end()) {
                const std::string where = std::to_string(place % kFileLines);
                line.replace(at, end - at, name->second + (parenthesis ? "(" + where : ":" + where));
            }
        }
        named += line + '\n';
    }
    if (!named.empty()) named.pop_back();
    return named;
}

static std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

static std::string ProgramLog(GLuint prog) {
    GLint length = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) glGetProgramInfoLog(prog, length, nullptr, &log[0]);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint FFGLShader::CompileStage(GLenum type, const std::string& source, const char* errorPrefix) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportShaderError(errorPrefix, NameSourceFiles(ShaderLog(shader), source));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool FFGLShader::Compile(const std::string& vertex, const std::string& geometry, const std::string& fragment) {
    if (vertex.empty()) return false;
    if (fragment.empty() && varyings.empty()) return false;

    Release();
    void* context = platform::CurrentGLContext();
    std::string key = gl::MakeProgramKey(vertex, geometry, fragment, varyings);

    if (gl::ProgramCacheEntry* e = gl::ProgramCache::Instance().Acquire(context, key)) {
        shared = e;
        program = e->program;
        uniformLocations.clear();
        return true;
    }

    vertexShader = CompileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader error: ");
    if (!vertexShader) return Release(), false;
    if (!geometry.empty()) {
        geometryShader = CompileStage(GL_GEOMETRY_SHADER, geometry, "Geometry Shader error: ");
        if (!geometryShader) return Release(), false;
    }
    if (!fragment.empty()) {
        fragmentShader = CompileStage(GL_FRAGMENT_SHADER, fragment, "Fragment Shader error: ");
        if (!fragmentShader) return Release(), false;
    }

    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    if (geometryShader) glAttachShader(program, geometryShader);
    if (fragmentShader) glAttachShader(program, fragmentShader);
    if (!varyings.empty()) {
        std::vector<const char*> names;
        for (const std::string& v : varyings) names.push_back(v.c_str());
        glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(),
                                    GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        ReportShaderError("Fragment Shader error: ", ProgramLog(program));
        Release();
        return false;
    }

    for (GLuint* s : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (!*s) continue;
        glDetachShader(program, *s);
        glDeleteShader(*s);
        *s = 0;
    }
    shared = gl::ProgramCache::Instance().Insert(context, std::move(key), program);
    uniformLocations.clear();
    return true;
}

bool FFGLShader::Compile(const std::string& vertex, const std::string& fragment,
                         std::initializer_list<gl::Sampler> samplers) {
    if (!Compile(vertex, fragment)) return false;
    SetSamplers(samplers);
    return true;
}

void FFGLShader::SetSamplers(const gl::Sampler* samplers, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const GLint l = FindUniform(samplers[i].name);
        if (l >= 0) glProgramUniform1i(program, l, static_cast<GLint>(samplers[i].unit));
    }
}

void FFGLShader::SetUniformBlock(const gl::UniformBlock& block) {
    if (program == 0) return;
    const GLuint index = glGetUniformBlockIndex(program, block.name);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, block.binding);
}

void FFGLShader::Release() {
    if (shared) {
        gl::ProgramCacheEntry* e = shared;
        shared = nullptr;
        program = 0;  // the cache owns it
        gl::ProgramCache::Instance().Release(e);
    }
    for (GLuint* s : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (*s) glDeleteShader(*s);
        *s = 0;
    }
    if (program) glDeleteProgram(program);
    program = 0;
    uniformLocations.clear();
}

GLint FFGLShader::FindUniform(const char* name) {
    if (!program) return -1;
    auto it = uniformLocations.find(name);
    if (it != uniformLocations.end()) return it->second;
    const GLint location = glGetUniformLocation(program, name);
    uniformLocations.emplace(name, location);
    return location;
}

void FFGLShader::Set(const char* name, float v) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform1f(l, v);
}
void FFGLShader::Set(const char* name, float x, float y) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform2f(l, x, y);
}
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform4f(l, x, y, z, w);
}
void FFGLShader::Set(const char* name, int v) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform1i(l, v);
}

}  // namespace ffglex

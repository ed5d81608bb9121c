/*
 * Compiles and links GLSL sources, or takes an already linked program from the cache when context,
 * sources and varyings match. Compile drops the old program, asks the cache, and on a miss builds
 * the stages, links them and hands the result to the cache. Stage errors go through
 * NameSourceFiles before they are reported. Uniform locations are remembered by name until
 * Release. The Set methods write to whichever program is current, so the caller must make this one
 * current first, as DrawPass does.
 */
#include "gl/Shader.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "gl/ProgramCache.h"
#include "platform/Platform.h"

namespace gl {

// Prefix and log are joined as they are, so the caller supplies any space between them. The flush
// gets the message out of the stdio buffer even if the process ends abruptly afterwards.
void ReportShaderError(const char* prefix, const std::string& log) {
    const std::string text = std::string(prefix) + log;
    platform::DebugOutput(text.c_str());
    platform::DebugOutput("\n");
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

namespace {

// The digits from `at` as a number (-1 when there are none), and the
// position after them.
size_t ReadNumber(const std::string& text, size_t at, long long& value) {
    size_t end = at;
    value = 0;
    // Digits after the fifteenth are stepped over without being added, so value cannot overflow
    // and the returned position still lies past the whole number.
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
        value = end - at < 15 ? value * 10 + (text[end] - '0') : value;
    if (end == at) value = -1;
    return end;
}

// Calls visit(line) for each line of text, without its line break.
template <typename Visit>
void ForEachLine(const std::string& text, Visit&& visit) {
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        visit(text.substr(start, end - start));
        // On a last line without a break, end is text.size(), so this steps past it and ends the
        // loop. A closing line break adds no empty line: "a\n" gives one visit.
        start = end + 1;
    }
}

}  // namespace

// Works in two passes: the source's #line markers fill a table from file number to name, then the
// log lines whose place carries a listed file number are rewritten. Other log lines keep their
// text, and without usable markers the log comes back unchanged.
std::string NameSourceFiles(const std::string& log, const std::string& source) {
    constexpr long long kFileLines = 100000;
    // "#line <encoded line> <file number> // <name>"
    std::map<long long, std::string> names;
    ForEachLine(source, [&](const std::string& line) {
        const std::string directive = "#line ";
        if (line.compare(0, directive.size(), directive) != 0) return;
        long long encoded = -1, number = -1;
        const size_t afterLine = ReadNumber(line, directive.size(), encoded);
        const size_t afterNumber = ReadNumber(line, afterLine + 1, number);
        const size_t name = line.find("// ", afterNumber);
        if (encoded >= 0 && number >= 0 && name == afterNumber + 1) names[number] = line.substr(name + 3);
    });
    if (names.empty()) return log;

    std::string named;
    ForEachLine(log, [&](std::string line) {
        // Some drivers open a message with its severity.
        size_t at = 0;
        for (const std::string severity : {"ERROR: ", "WARNING: "})
            if (line.compare(0, severity.size(), severity) == 0) at = severity.size();
        long long string = -1, place = -1;
        const size_t afterString = ReadNumber(line, at, string);
        // Two layouts are accepted, "0:300007" and "3(300007)". The string number only has to be
        // there; the file is taken from the place.
        const bool parenthesis = afterString < line.size() && line[afterString] == '(';
        if (string >= 0 && afterString < line.size() && (parenthesis || line[afterString] == ':')) {
            const size_t end = ReadNumber(line, afterString + 1, place);
            const auto name = names.find(place / kFileLines);
            // A place below 100000 holds no file number, and one without digits is -1; both are
            // left alone.
            if (place >= kFileLines && name != names.end()) {
                const std::string where = std::to_string(place % kFileLines);
                line.replace(at, end - at, name->second + (parenthesis ? "(" + where : ":" + where));
            }
        }
        named += line + '\n';
    });
    // Takes off the line break the loop added after the last line.
    if (!named.empty()) named.pop_back();
    return named;
}

static std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length includes the terminating null, which the trimming below removes along with
    // closing line breaks.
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

// Returns the shader for the caller to own, or 0 once the error is reported and the shader
// deleted.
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
    // These checks come before Release, so a refused request leaves the present program in place.
    // A fragment stage may be absent only when varyings are captured.
    if (vertex.empty()) return false;
    if (fragment.empty() && varyings.empty()) return false;

    Release();
    void* context = platform::CurrentGLContext();
    // Varyings are part of the key because they change the linked result: equal sources with
    // different varyings must not share a program.
    std::string key = gl::MakeProgramKey(vertex, geometry, fragment, varyings);

    if (gl::ProgramCacheEntry* e = gl::ProgramCache::Instance().Acquire(context, key)) {
        shared = e;
        program = e->program;
        uniformLocations.clear();
        return true;
    }

    vertexShader = CompileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader error: ");
    // Release also deletes whatever stages were built before the failing one.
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
    // Varyings take effect at the next link, so they must be given before glLinkProgram.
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

    // The linked program no longer needs its stages. Detaching lets GL free them at once; a shader
    // still attached would only be marked for deletion.
    for (GLuint* s : {&vertexShader, &geometryShader, &fragmentShader}) {
        if (!*s) continue;
        glDetachShader(program, *s);
        glDeleteShader(*s);
        *s = 0;
    }
    // From here the cache owns the program, and the new entry's count of 1 is this object's hold.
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
        // The unit is stored in the program itself, so other objects sharing that cache entry see
        // it too.
        if (l >= 0) glProgramUniform1i(program, l, static_cast<GLint>(samplers[i].unit));
    }
}

void FFGLShader::SetUniformBlock(const gl::UniformBlock& block) {
    if (program == 0) return;
    const GLuint index = glGetUniformBlockIndex(program, block.name);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, block.binding);
}

void FFGLShader::Release() {
    // With a cache entry, the program is zeroed so that the glDeleteProgram below cannot delete it
    // while others hold it. Without one, as after a failed link, the program belongs to this
    // object and is deleted there.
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
    // A location of -1 is remembered as well, so an absent uniform costs one GL query per link.
    uniformLocations.emplace(name, location);
    return location;
}

// Names the program does not use are skipped, so callers may set uniforms the compiler has
// dropped. The same holds for the overloads below.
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

}  // namespace gl

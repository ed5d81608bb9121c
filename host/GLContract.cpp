#include "host/GLContract.h"

#include "host/HeadlessGL.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace host {

const std::vector<TextureTarget>& TextureTargets() {
    // Every target a 4.1 core context can bind; a texture left on any of them
    // stays attached to the host's unit.
    static const std::vector<TextureTarget> targets = {
        {GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
        {GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
        {GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
        {GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
        {GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
        {GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
        {GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
        {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
        {GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
    };
    return targets;
}

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);

    GLint unitCount = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &unitCount);
    const auto& targets = TextureTargets();
    s.units.resize(static_cast<size_t>(unitCount > 0 ? unitCount : 0));
    for (GLint u = 0; u < unitCount; ++u) {
        TextureUnitBindings& unit = s.units[static_cast<size_t>(u)];
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
        unit.targets.resize(targets.size(), 0);
        for (size_t t = 0; t < targets.size(); ++t) glGetIntegerv(targets[t].binding, &unit.targets[t]);
        glGetIntegerv(GL_SAMPLER_BINDING, &unit.sampler);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));

    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementArrayBuffer);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &s.uniformBuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pixelPackBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.pixelUnpackBuffer);
    s.blend = glIsEnabled(GL_BLEND);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    // Core contexts may answer one value (front and back are one state there).
    s.polygonMode[0] = s.polygonMode[1] = GL_FILL;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);

    GLint bindingCount = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindingCount);
    s.uniformBindings.resize(static_cast<size_t>(bindingCount > 0 ? bindingCount : 0));
    for (GLint i = 0; i < bindingCount; ++i) {
        std::array<GLint64, 3>& b = s.uniformBindings[static_cast<size_t>(i)];
        glGetInteger64i_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(i), &b[0]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, static_cast<GLuint>(i), &b[1]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, static_cast<GLuint>(i), &b[2]);
    }
    glGetIntegerv(GL_PACK_ALIGNMENT, &s.packAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &s.packRowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &s.packSkipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.packSkipPixels);
    glGetIntegerv(GL_PACK_SWAP_BYTES, &s.packSwapBytes);
    glGetIntegerv(GL_PACK_LSB_FIRST, &s.packLsbFirst);
    glGetIntegerv(GL_CLAMP_READ_COLOR, &s.clampReadColor);
    return s;
}

namespace {

std::string EnumText(GLint v) {
    switch (v) {
        case GL_FILL:
            return "GL_FILL";
        case GL_LINE:
            return "GL_LINE";
        case GL_POINT:
            return "GL_POINT";
        case GL_CCW:
            return "GL_CCW";
        case GL_CW:
            return "GL_CW";
        default:
            break;
    }
    if (v >= static_cast<GLint>(GL_TEXTURE0) && v < static_cast<GLint>(GL_TEXTURE0 + 1024))
        return "GL_TEXTURE" + std::to_string(v - static_cast<GLint>(GL_TEXTURE0));
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

std::string BoolText(GLboolean b) { return b ? "on" : "off"; }

void CompareInt(std::vector<std::string>& out, const char* what, GLint a, GLint b) {
    if (a != b) out.push_back(std::string(what) + ": " + std::to_string(a) + " -> " + std::to_string(b));
}

void CompareEnum(std::vector<std::string>& out, const char* what, GLint a, GLint b) {
    if (a != b) out.push_back(std::string(what) + ": " + EnumText(a) + " -> " + EnumText(b));
}

void CompareBool(std::vector<std::string>& out, const char* what, GLboolean a, GLboolean b) {
    if ((a != GL_FALSE) != (b != GL_FALSE)) out.push_back(std::string(what) + ": " + BoolText(a) + " -> " + BoolText(b));
}

std::string MaskText(const GLboolean m[4]) {
    std::string t;
    const char names[4] = {'r', 'g', 'b', 'a'};
    for (int i = 0; i < 4; ++i) t += m[i] ? names[i] : '-';
    return t;
}

std::string ViewportText(const GLint v[4]) {
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
           std::to_string(v[3]) + ")";
}

}  // namespace

std::vector<std::string> DescribeDifferences(const GLStateSnapshot& a, const GLStateSnapshot& b) {
    std::vector<std::string> out;
    CompareInt(out, "GL_CURRENT_PROGRAM", a.program, b.program);
    CompareEnum(out, "GL_ACTIVE_TEXTURE", a.activeTexture, b.activeTexture);
    const auto& targets = TextureTargets();
    const size_t units = std::min(a.units.size(), b.units.size());
    for (size_t u = 0; u < units; ++u) {
        for (size_t t = 0; t < targets.size() && t < a.units[u].targets.size() && t < b.units[u].targets.size(); ++t) {
            if (a.units[u].targets[t] != b.units[u].targets[t])
                out.push_back("texture unit " + std::to_string(u) + " " + targets[t].name + ": " +
                              std::to_string(a.units[u].targets[t]) + " -> " + std::to_string(b.units[u].targets[t]));
        }
        if (a.units[u].sampler != b.units[u].sampler)
            out.push_back("texture unit " + std::to_string(u) + " GL_SAMPLER_BINDING: " +
                          std::to_string(a.units[u].sampler) + " -> " + std::to_string(b.units[u].sampler));
    }
    CompareInt(out, "GL_VERTEX_ARRAY_BINDING", a.vertexArray, b.vertexArray);
    CompareInt(out, "GL_ARRAY_BUFFER_BINDING", a.arrayBuffer, b.arrayBuffer);
    CompareInt(out, "GL_ELEMENT_ARRAY_BUFFER_BINDING", a.elementArrayBuffer, b.elementArrayBuffer);
    CompareInt(out, "GL_UNIFORM_BUFFER_BINDING", a.uniformBuffer, b.uniformBuffer);
    CompareInt(out, "GL_PIXEL_PACK_BUFFER_BINDING", a.pixelPackBuffer, b.pixelPackBuffer);
    CompareInt(out, "GL_PIXEL_UNPACK_BUFFER_BINDING", a.pixelUnpackBuffer, b.pixelUnpackBuffer);
    CompareBool(out, "GL_BLEND", a.blend, b.blend);
    CompareBool(out, "GL_CULL_FACE", a.cullFace, b.cullFace);
    CompareBool(out, "GL_DEPTH_TEST", a.depthTest, b.depthTest);
    CompareEnum(out, "GL_POLYGON_MODE (front)", a.polygonMode[0], b.polygonMode[0]);
    CompareEnum(out, "GL_POLYGON_MODE (back)", a.polygonMode[1], b.polygonMode[1]);
    CompareEnum(out, "GL_FRONT_FACE", a.frontFace, b.frontFace);
    bool maskSame = true;
    for (int i = 0; i < 4; ++i) maskSame = maskSame && ((a.colorMask[i] != 0) == (b.colorMask[i] != 0));
    if (!maskSame) out.push_back("GL_COLOR_WRITEMASK: " + MaskText(a.colorMask) + " -> " + MaskText(b.colorMask));
    CompareInt(out, "GL_DRAW_FRAMEBUFFER_BINDING", a.drawFramebuffer, b.drawFramebuffer);
    CompareInt(out, "GL_READ_FRAMEBUFFER_BINDING", a.readFramebuffer, b.readFramebuffer);
    bool viewportSame = true;
    for (int i = 0; i < 4; ++i) viewportSame = viewportSame && a.viewport[i] == b.viewport[i];
    if (!viewportSame) out.push_back("GL_VIEWPORT: " + ViewportText(a.viewport) + " -> " + ViewportText(b.viewport));
    const size_t bindings = std::min(a.uniformBindings.size(), b.uniformBindings.size());
    for (size_t i = 0; i < bindings; ++i) {
        const auto& x = a.uniformBindings[i];
        const auto& y = b.uniformBindings[i];
        if (x != y)
            out.push_back("uniform buffer binding " + std::to_string(i) + ": " + std::to_string(x[0]) + " [" +
                          std::to_string(x[1]) + ", +" + std::to_string(x[2]) + "] -> " + std::to_string(y[0]) +
                          " [" + std::to_string(y[1]) + ", +" + std::to_string(y[2]) + "]");
    }
    CompareInt(out, "GL_PACK_ALIGNMENT", a.packAlignment, b.packAlignment);
    CompareInt(out, "GL_PACK_ROW_LENGTH", a.packRowLength, b.packRowLength);
    CompareInt(out, "GL_PACK_SKIP_ROWS", a.packSkipRows, b.packSkipRows);
    CompareInt(out, "GL_PACK_SKIP_PIXELS", a.packSkipPixels, b.packSkipPixels);
    CompareInt(out, "GL_PACK_SWAP_BYTES", a.packSwapBytes, b.packSwapBytes);
    CompareInt(out, "GL_PACK_LSB_FIRST", a.packLsbFirst, b.packLsbFirst);
    CompareEnum(out, "GL_CLAMP_READ_COLOR", a.clampReadColor, b.clampReadColor);
    return out;
}

std::vector<std::string> DescribeNonDefault(const GLStateSnapshot& s) {
    GLStateSnapshot expected;
    expected.units.resize(s.units.size());
    for (auto& unit : expected.units) unit.targets.assign(TextureTargets().size(), 0);
    // The host chooses its framebuffer and viewport; take them as they are.
    expected.drawFramebuffer = s.drawFramebuffer;
    expected.readFramebuffer = s.readFramebuffer;
    for (int i = 0; i < 4; ++i) expected.viewport[i] = s.viewport[i];
    expected.uniformBindings.assign(s.uniformBindings.size(), {0, 0, 0});
    std::vector<std::string> out;
    for (std::string& line : DescribeDifferences(expected, s)) out.push_back(line + " (default expected)");
    return out;
}

std::string GLErrorName(GLenum error) {
    switch (error) {
        case GL_NO_ERROR:
            return "GL_NO_ERROR";
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case GL_STACK_UNDERFLOW:
            return "GL_STACK_UNDERFLOW";
        case GL_STACK_OVERFLOW:
            return "GL_STACK_OVERFLOW";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", error);
            return text;
        }
    }
}

std::vector<std::string> DrainGLErrors() {
    std::vector<std::string> errors;
    // A lost context keeps answering its error; a bound keeps this finite.
    for (int i = 0; i < 64; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        errors.push_back(GLErrorName(e));
    }
    return errors;
}

namespace {

std::mutex g_debugMutex;
std::vector<std::string> g_debugErrors;

void GLAPIENTRY RecordDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                   const GLchar* message, const void* userParam) {
    if (type != GL_DEBUG_TYPE_ERROR) return;
    std::string text = message ? (length >= 0 ? std::string(message, static_cast<size_t>(length)) : message) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // A runaway plugin must not exhaust memory through its error stream.
    if (g_debugErrors.size() < 1000) g_debugErrors.push_back(std::move(text));
}

}  // namespace

bool GLDebugLog::Install() {
    if (!CurrentGLContext()) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool core43 = major > 4 || (major == 4 && minor >= 3);
    if (!(core43 || GLEW_KHR_debug) || !glDebugMessageCallback || !glDebugMessageControl) return false;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous, so a message arrives inside the call that caused it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(RecordDebugMessage, nullptr);
    return true;
}

std::vector<std::string> GLDebugLog::Drain() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    std::vector<std::string> out;
    out.swap(g_debugErrors);
    return out;
}

void GLContractChecker::Begin(const std::string& label, bool withState) {
    active = CurrentGLContext() != nullptr;
    stateChecked = withState;
    current = label;
    if (!active) return;
    for (const std::string& e : DrainGLErrors()) hostProblems.push_back("before " + label + ": pending " + e);
    for (const std::string& m : GLDebugLog::Drain()) hostProblems.push_back("before " + label + ": debug error: " + m);
    if (!withState) return;
    before = GLStateSnapshot::Capture();
    for (const std::string& d : DescribeNonDefault(before)) hostProblems.push_back("before " + label + ": " + d);
}

void GLContractChecker::End() {
    if (!active) return;
    active = false;
    // Errors first: the snapshot's own queries must not be blamed on the plugin.
    for (const std::string& e : DrainGLErrors()) violations.push_back(current + ": " + e);
    for (const std::string& m : GLDebugLog::Drain()) violations.push_back(current + ": debug error: " + m);
    if (!stateChecked) return;
    const GLStateSnapshot after = GLStateSnapshot::Capture();
    for (const std::string& d : DescribeDifferences(before, after)) violations.push_back(current + ": " + d);
    for (const std::string& e : DrainGLErrors()) hostProblems.push_back("state query after " + current + ": " + e);
}

void GLContractChecker::Clear() {
    violations.clear();
    hostProblems.clear();
}

}  // namespace host

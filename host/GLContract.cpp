/*
 * Records GL state and errors around a plugin call and turns what changed into text lines. Two
 * static tables, one of texture targets and one of state values, drive both the capture and the
 * comparison, so a snapshot's vectors are matched to them by position. The checker's Begin drains
 * old errors and takes a snapshot; End drains again, takes a second snapshot and compares the two.
 * Debug messages come in through a callback and wait in a mutex-guarded list until drained.
 * Capturing needs a current context with its GL functions loaded.
 */
#include "host/GLContract.h"

#include "host/HeadlessGL.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace host {

// Built once and then constant, because the order here is the order of
// TextureUnitBindings::targets: Capture stores by this index and DescribeDifferences takes the
// name from the same index.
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

namespace {

// Blending and the colour mask are per draw buffer: what the non-indexed
// queries report is draw buffer 0's.
std::vector<StateValue> WithDrawBuffers(std::vector<StateValue> values) {
    const char* const perBuffer[] = {"GL_BLEND",          "GL_BLEND_SRC_RGB",      "GL_BLEND_DST_RGB",
                                     "GL_BLEND_SRC_ALPHA", "GL_BLEND_DST_ALPHA",    "GL_BLEND_EQUATION_RGB",
                                     "GL_BLEND_EQUATION_ALPHA", "GL_COLOR_WRITEMASK"};
    // Copies are gathered apart, since appending to values while the loop walks it could
    // invalidate the iteration.
    std::vector<StateValue> indexed;
    // Draw buffer 0 is already covered by the plain entries, so the copies start at 1: 8 names
    // times 7 buffers add 56 entries at the end.
    for (int buffer = 1; buffer < 8; ++buffer)
        for (const char* name : perBuffer)
            for (const StateValue& v : values)
                if (v.name == name) {
                    StateValue copy = v;
                    // The suffix is only for the difference lines; the query itself uses the index
                    // set below, so "GL_BLEND[3]" asks glIsEnabledi for buffer 3.
                    copy.name += "[" + std::to_string(buffer) + "]";
                    copy.index = buffer;
                    indexed.push_back(copy);
                }
    values.insert(values.end(), indexed.begin(), indexed.end());
    return values;
}

}  // namespace

const std::vector<StateValue>& StateValues() {
    using R = StateValue::Read;
    // A row gives the name, the query, how to read and print it, how many values it has, and the
    // initial values. DescribeNonDefault compares against those initial values, so a row added
    // here is captured, compared and checked for its default without further code.
    static const std::vector<StateValue> values = WithDrawBuffers({
        {"GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, R::Integer, 1, {0}},
        {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, R::Integer, 1, {0}},
        {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, R::Integer, 1, {0}},
        {"GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, R::Integer, 1, {0}},
        {"GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, R::Integer, 1, {0}},
        {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, R::Integer, 1, {0}},
        {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, R::Integer, 1, {0}},
        {"GL_BLEND", GL_BLEND, R::Enabled, 1, {0}},
        {"GL_BLEND_SRC_RGB", GL_BLEND_SRC_RGB, R::Enum, 1, {GL_ONE}},
        {"GL_BLEND_DST_RGB", GL_BLEND_DST_RGB, R::Enum, 1, {GL_ZERO}},
        {"GL_BLEND_SRC_ALPHA", GL_BLEND_SRC_ALPHA, R::Enum, 1, {GL_ONE}},
        {"GL_BLEND_DST_ALPHA", GL_BLEND_DST_ALPHA, R::Enum, 1, {GL_ZERO}},
        {"GL_BLEND_EQUATION_RGB", GL_BLEND_EQUATION_RGB, R::Enum, 1, {GL_FUNC_ADD}},
        {"GL_BLEND_EQUATION_ALPHA", GL_BLEND_EQUATION_ALPHA, R::Enum, 1, {GL_FUNC_ADD}},
        {"GL_BLEND_COLOR", GL_BLEND_COLOR, R::Float, 4, {0, 0, 0, 0}},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, R::Enabled, 1, {0}},
        {"GL_DEPTH_FUNC", GL_DEPTH_FUNC, R::Enum, 1, {GL_LESS}},
        {"GL_STENCIL_TEST", GL_STENCIL_TEST, R::Enabled, 1, {0}},
        {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, R::Enabled, 1, {0}},
        {"GL_CULL_FACE", GL_CULL_FACE, R::Enabled, 1, {0}},
        {"GL_CULL_FACE_MODE", GL_CULL_FACE_MODE, R::Enum, 1, {GL_BACK}},
        {"GL_FRONT_FACE", GL_FRONT_FACE, R::Enum, 1, {GL_CCW}},
        // Core contexts may answer one value (front and back are one state there).
        {"GL_POLYGON_MODE", GL_POLYGON_MODE, R::Enum, 2, {GL_FILL, GL_FILL}},
        {"GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, R::Boolean, 4, {1, 1, 1, 1}},
        {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB, R::Enabled, 1, {0}},
        {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP, R::Enabled, 1, {0}},
        {"GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD, R::Enabled, 1, {0}},
        {"GL_COLOR_CLEAR_VALUE", GL_COLOR_CLEAR_VALUE, R::Float, 4, {0, 0, 0, 0}},
        {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, R::Integer, 1, {4}},
        {"GL_PACK_ROW_LENGTH", GL_PACK_ROW_LENGTH, R::Integer, 1, {0}},
        {"GL_PACK_SKIP_ROWS", GL_PACK_SKIP_ROWS, R::Integer, 1, {0}},
        {"GL_PACK_SKIP_PIXELS", GL_PACK_SKIP_PIXELS, R::Integer, 1, {0}},
        {"GL_PACK_IMAGE_HEIGHT", GL_PACK_IMAGE_HEIGHT, R::Integer, 1, {0}},
        {"GL_PACK_SKIP_IMAGES", GL_PACK_SKIP_IMAGES, R::Integer, 1, {0}},
        {"GL_PACK_SWAP_BYTES", GL_PACK_SWAP_BYTES, R::Integer, 1, {0}},
        {"GL_PACK_LSB_FIRST", GL_PACK_LSB_FIRST, R::Integer, 1, {0}},
        {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, R::Integer, 1, {4}},
        {"GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH, R::Integer, 1, {0}},
        {"GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS, R::Integer, 1, {0}},
        {"GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS, R::Integer, 1, {0}},
        {"GL_UNPACK_IMAGE_HEIGHT", GL_UNPACK_IMAGE_HEIGHT, R::Integer, 1, {0}},
        {"GL_UNPACK_SKIP_IMAGES", GL_UNPACK_SKIP_IMAGES, R::Integer, 1, {0}},
        {"GL_UNPACK_SWAP_BYTES", GL_UNPACK_SWAP_BYTES, R::Integer, 1, {0}},
        {"GL_UNPACK_LSB_FIRST", GL_UNPACK_LSB_FIRST, R::Integer, 1, {0}},
        {"GL_CLAMP_READ_COLOR", GL_CLAMP_READ_COLOR, R::Enum, 1, {GL_FIXED_ONLY}},
    });
    return values;
}

namespace {

std::array<double, 4> Read(const StateValue& v) {
    // Starting from the initial values keeps the slots past v.count the same in every snapshot, so
    // comparing whole arrays later cannot report a slot that was never read.
    std::array<double, 4> out = v.initial;
    switch (v.read) {
        case StateValue::Read::Enabled:
            // A negative index means the context-wide value and the plain query; otherwise the
            // index names the draw buffer.
            out[0] = (v.index < 0 ? glIsEnabled(v.query) : glIsEnabledi(v.query, static_cast<GLuint>(v.index))) ? 1 : 0;
            break;
        case StateValue::Read::Integer:
        case StateValue::Read::Enum: {
            GLint i[4] = {0, 0, 0, 0};
            // Seeding with the initial values covers a query that writes fewer values than
            // v.count: if GL_POLYGON_MODE answers just one GL_FILL, the second slot still holds
            // GL_FILL and no difference appears.
            for (int k = 0; k < v.count; ++k) i[k] = static_cast<GLint>(v.initial[static_cast<size_t>(k)]);
            if (v.index < 0) glGetIntegerv(v.query, i);
            else glGetIntegeri_v(v.query, static_cast<GLuint>(v.index), i);
            for (int k = 0; k < v.count; ++k) out[static_cast<size_t>(k)] = i[k];
            break;
        }
        case StateValue::Read::Boolean: {
            GLboolean b[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
            if (v.index < 0) glGetBooleanv(v.query, b);
            else glGetBooleani_v(v.query, static_cast<GLuint>(v.index), b);
            // Any nonzero answer becomes 1, so it compares equal to the 1 in the table.
            for (int k = 0; k < v.count; ++k) out[static_cast<size_t>(k)] = b[k] ? 1 : 0;
            break;
        }
        case StateValue::Read::Float: {
            GLfloat f[4] = {0, 0, 0, 0};
            // No indexed form is needed, as neither float entry, the blend colour nor the clear
            // colour, is among those repeated per draw buffer. Widening a float to double is
            // exact, so equal floats stay equal.
            glGetFloatv(v.query, f);
            for (int k = 0; k < v.count; ++k) out[static_cast<size_t>(k)] = f[k];
            break;
        }
    }
    return out;
}

}  // namespace

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot s;
    // Must be read before the loop below, which selects one unit after another.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);

    GLint unitCount = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &unitCount);
    const auto& targets = TextureTargets();
    // A count that is zero or negative gives no units, and the loop below does not run.
    s.units.resize(static_cast<size_t>(unitCount > 0 ? unitCount : 0));
    for (GLint u = 0; u < unitCount; ++u) {
        TextureUnitBindings& unit = s.units[static_cast<size_t>(u)];
        // The texture and sampler binding queries answer for the active unit, so each unit has to
        // be selected before it is read.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
        unit.targets.resize(targets.size(), 0);
        for (size_t t = 0; t < targets.size(); ++t) glGetIntegerv(targets[t].binding, &unit.targets[t]);
        glGetIntegerv(GL_SAMPLER_BINDING, &unit.sampler);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));

    // One entry per table row, in table order; the comparison relies on the index alone to find
    // the name.
    for (const StateValue& v : StateValues()) s.values.push_back(Read(v));

    GLint bindingCount = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindingCount);
    s.uniformBindings.resize(static_cast<size_t>(bindingCount > 0 ? bindingCount : 0));
    for (GLint i = 0; i < bindingCount; ++i) {
        std::array<GLint64, 3>& b = s.uniformBindings[static_cast<size_t>(i)];
        // These indexed queries read the numbered binding points. The GL_UNIFORM_BUFFER_BINDING
        // row in the value table is the separate, general binding.
        glGetInteger64i_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(i), &b[0]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, static_cast<GLuint>(i), &b[1]);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, static_cast<GLuint>(i), &b[2]);
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
    return s;
}

namespace {

std::string EnumText(GLint v) {
    static const std::pair<GLint, const char*> names[] = {
        {GL_FILL, "GL_FILL"},
        {GL_LINE, "GL_LINE"},
        {GL_POINT, "GL_POINT"},
        {GL_CCW, "GL_CCW"},
        {GL_CW, "GL_CW"},
        {GL_FRONT, "GL_FRONT"},
        {GL_BACK, "GL_BACK"},
        {GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"},
        {GL_ZERO, "GL_ZERO"},
        {GL_ONE, "GL_ONE"},
        {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
        {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
        {GL_FUNC_ADD, "GL_FUNC_ADD"},
        {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
        {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
        {GL_MIN, "GL_MIN"},
        {GL_MAX, "GL_MAX"},
        {GL_NEVER, "GL_NEVER"},
        {GL_LESS, "GL_LESS"},
        {GL_ALWAYS, "GL_ALWAYS"},
        {GL_FIXED_ONLY, "GL_FIXED_ONLY"},
        {GL_TRUE, "GL_TRUE"},
    };
    // The first match wins where constants share a number: 0 reads as GL_ZERO, and 1 as GL_ONE
    // even where it means true.
    for (const auto& [value, name] : names)
        if (v == value) return name;
    // Texture units are named by their distance from GL_TEXTURE0, so GL_TEXTURE0 + 3 becomes
    // "GL_TEXTURE3".
    if (v >= static_cast<GLint>(GL_TEXTURE0) && v < static_cast<GLint>(GL_TEXTURE0 + 1024))
        return "GL_TEXTURE" + std::to_string(v - static_cast<GLint>(GL_TEXTURE0));
    // The longest text is "0x", eight digits and the terminator, 11 characters, so it fits.
    // GL_SRC_COLOR, which is not in the list, reads as "0x300".
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

std::string NumberText(double v) {
    char text[32];
    // Six significant digits hide the tail that widening adds: the float 0.2 is about 0.200000003
    // as a double and still prints as "0.2".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// As a difference line shows it: "on", "GL_ONE", "7", "r-ba", "(0.2, 0, 0, 1)".
std::string ValueText(const StateValue& v, const std::array<double, 4>& x) {
    using R = StateValue::Read;
    if (v.read == R::Enabled) return x[0] != 0 ? "on" : "off";
    if (v.read == R::Boolean && v.count == 4) {
        std::string t;
        const char names[4] = {'r', 'g', 'b', 'a'};
        for (size_t i = 0; i < 4; ++i) t += x[i] != 0 ? names[i] : '-';
        return t;
    }
    std::string t;
    // Only the first v.count slots are shown. Floats are separated by commas and end up in
    // brackets, other values by a space, as in "GL_FILL GL_FILL".
    for (int i = 0; i < v.count; ++i) {
        const double value = x[static_cast<size_t>(i)];
        if (i) t += v.read == R::Float ? ", " : " ";
        t += v.read == R::Enum ? EnumText(static_cast<GLint>(value)) : NumberText(value);
    }
    return v.read == R::Float ? "(" + t + ")" : t;
}

// Adds nothing for equal values, so callers can pass every pair and the list holds just the
// changes, in the order they were compared.
void CompareInt(std::vector<std::string>& out, const std::string& what, GLint a, GLint b) {
    if (a != b) out.push_back(what + ": " + std::to_string(a) + " -> " + std::to_string(b));
}

std::string BoxText(const GLint v[4]) {
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
           std::to_string(v[3]) + ")";
}

void CompareBox(std::vector<std::string>& out, const char* what, const GLint a[4], const GLint b[4]) {
    // The four numbers are compared as one, so a change of width alone gives a single line with
    // both boxes, such as "GL_VIEWPORT: (0, 0, 640, 360) -> (0, 0, 320, 360)".
    if (!std::equal(a, a + 4, b)) out.push_back(std::string(what) + ": " + BoxText(a) + " -> " + BoxText(b));
}

}  // namespace

// Walks both snapshots in step and reads a as the earlier one, so swapping the arguments turns the
// arrows round. Vectors are compared over the length both have; a difference in length is not
// itself reported.
std::vector<std::string> DescribeDifferences(const GLStateSnapshot& a, const GLStateSnapshot& b) {
    std::vector<std::string> out;
    if (a.activeTexture != b.activeTexture)
        out.push_back("GL_ACTIVE_TEXTURE: " + EnumText(a.activeTexture) + " -> " + EnumText(b.activeTexture));
    const auto& targets = TextureTargets();
    const size_t units = std::min(a.units.size(), b.units.size());
    for (size_t u = 0; u < units; ++u) {
        const std::string unit = "texture unit " + std::to_string(u) + " ";
        // The three bounds keep the index inside the name table and both units, even for a
        // snapshot whose units were not filled by Capture.
        for (size_t t = 0; t < targets.size() && t < a.units[u].targets.size() && t < b.units[u].targets.size(); ++t)
            CompareInt(out, unit + targets[t].name, a.units[u].targets[t], b.units[u].targets[t]);
        CompareInt(out, unit + "GL_SAMPLER_BINDING", a.units[u].sampler, b.units[u].sampler);
    }
    const auto& values = StateValues();
    // Whole arrays are compared, including slots the row does not use; those match because Read
    // fills them from the initial values.
    for (size_t i = 0; i < values.size() && i < a.values.size() && i < b.values.size(); ++i)
        if (a.values[i] != b.values[i])
            out.push_back(std::string(values[i].name) + ": " + ValueText(values[i], a.values[i]) + " -> " +
                          ValueText(values[i], b.values[i]));
    const size_t bindings = std::min(a.uniformBindings.size(), b.uniformBindings.size());
    for (size_t i = 0; i < bindings; ++i) {
        const auto& x = a.uniformBindings[i];
        const auto& y = b.uniformBindings[i];
        // Buffer, start and size count together, so the same buffer bound with another range is a
        // difference too. Binding 256 bytes of buffer 5 at point 2 reads "uniform buffer binding
        // 2: 0 [0, +0] -> 5 [0, +256]".
        if (x != y)
            out.push_back("uniform buffer binding " + std::to_string(i) + ": " + std::to_string(x[0]) + " [" +
                          std::to_string(x[1]) + ", +" + std::to_string(x[2]) + "] -> " + std::to_string(y[0]) +
                          " [" + std::to_string(y[1]) + ", +" + std::to_string(y[2]) + "]");
    }
    CompareInt(out, "GL_DRAW_FRAMEBUFFER_BINDING", a.drawFramebuffer, b.drawFramebuffer);
    CompareInt(out, "GL_READ_FRAMEBUFFER_BINDING", a.readFramebuffer, b.readFramebuffer);
    CompareBox(out, "GL_VIEWPORT", a.viewport, b.viewport);
    CompareBox(out, "GL_SCISSOR_BOX", a.scissorBox, b.scissorBox);
    return out;
}

std::vector<std::string> DescribeNonDefault(const GLStateSnapshot& s) {
    // Copying the snapshot and then overwriting the parts with a known default leaves the
    // framebuffer bindings, viewport and scissor box equal on both sides, which is what keeps them
    // out of the result.
    GLStateSnapshot expected = s;
    expected.activeTexture = GL_TEXTURE0;
    // The zeros must be as many as there are targets, because the comparison stops at the shorter
    // vector and would skip the rest.
    for (auto& unit : expected.units) unit = TextureUnitBindings{std::vector<GLint>(TextureTargets().size(), 0), 0};
    expected.values.clear();
    for (const StateValue& v : StateValues()) expected.values.push_back(v.initial);
    // Sized like the snapshot for the same reason: every captured binding point needs a zero entry
    // to be compared with.
    expected.uniformBindings.assign(s.uniformBindings.size(), {0, 0, 0});
    std::vector<std::string> out;
    // The default goes in first, so blending left on reads "GL_BLEND: off -> on (default
    // expected)".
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
        // A call returns and clears one recorded error, and several can be waiting, so asking once
        // would leave the others to be reported later against the wrong call.
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        errors.push_back(GLErrorName(e));
    }
    return errors;
}

namespace {

// Guards g_debugErrors, since GL may run a debug callback on another thread when output is not
// synchronous.
std::mutex g_debugMutex;
// One list for the process, not one per context: a drain takes the messages of whichever contexts
// have the callback installed.
std::vector<std::string> g_debugErrors;

// Runs inside the GL call that raised the message, so it must make no GL calls itself. GLAPIENTRY
// gives it the calling convention the driver expects.
void GLAPIENTRY RecordDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                   const GLchar* message, const void* userParam) {
    // Needed although Install switches on the error type, because messages of other types may be
    // enabled by default and arrive here as well.
    if (type != GL_DEBUG_TYPE_ERROR) return;
    // A length of zero or more counts the characters without a terminator; a negative one means
    // the text ends at its null. A null message is stored as an empty text.
    std::string text = message ? (length >= 0 ? std::string(message, static_cast<size_t>(length)) : message) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Taken only once the text is ready, so the lock covers just the size check and the push.
    std::lock_guard<std::mutex> lock(g_debugMutex);
    // A runaway plugin must not exhaust memory through its error stream.
    if (g_debugErrors.size() < 1000) g_debugErrors.push_back(std::move(text));
}

}  // namespace

// Works on the current context, so it has to be called for every context whose messages are
// wanted. When it answers false nothing has been enabled, and errors still show through
// glGetError.
bool GLDebugLog::Install() {
    if (!CurrentGLContext()) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Debug output became core in 4.3, so 4.3 and 5.0 pass by version, while a 4.1 context needs
    // KHR_debug.
    const bool core43 = major > 4 || (major == 4 && minor >= 3);
    // The entry points are loaded function pointers, and calling one that is null would crash, so
    // they are tested besides the version.
    if (!(core43 || GLEW_KHR_debug) || !glDebugMessageCallback || !glDebugMessageControl) return false;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous, so a message arrives inside the call that caused it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // Enables error messages of any source and severity; the zero count with a null list means the
    // filter applies to all ids.
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(RecordDebugMessage, nullptr);
    return true;
}

std::vector<std::string> GLDebugLog::Drain() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    std::vector<std::string> out;
    // Swapping with an empty vector hands over the messages and clears the store in one step under
    // the lock, so a message arriving meanwhile is neither lost nor returned twice.
    out.swap(g_debugErrors);
    return out;
}

// Opens the check that End closes. Lines from earlier calls are kept, so the two lists grow over a
// run until Clear.
void GLContractChecker::Begin(const std::string& label, bool withState) {
    // Without a current context there is nothing to query; End sees the same flag and also does
    // nothing.
    active = CurrentGLContext() != nullptr;
    stateChecked = withState;
    current = label;
    if (!active) return;
    // Emptying both error sources here is what lets End put down whatever it finds to the call
    // itself. What was already pending is filed under the host.
    for (const std::string& e : DrainGLErrors()) hostProblems.push_back("before " + label + ": pending " + e);
    for (const std::string& m : GLDebugLog::Drain()) hostProblems.push_back("before " + label + ": debug error: " + m);
    if (!withState) return;
    before = GLStateSnapshot::Capture();
    // The snapshot above is taken regardless, because End compares with it; only the check against
    // the defaults is left out.
    if (hostLeavesState) return;
    for (const std::string& d : DescribeNonDefault(before)) hostProblems.push_back("before " + label + ": " + d);
}

void GLContractChecker::End() {
    if (!active) return;
    // Cleared at once, so a second End without a Begin adds nothing.
    active = false;
    // Errors first: the snapshot's own queries must not be blamed on the plugin.
    for (const std::string& e : DrainGLErrors()) violations.push_back(current + ": " + e);
    for (const std::string& m : GLDebugLog::Drain()) violations.push_back(current + ": debug error: " + m);
    if (!stateChecked) return;
    // Only the state before and after is compared, so a plugin may change anything during the call
    // as long as it puts it back.
    const GLStateSnapshot after = GLStateSnapshot::Capture();
    for (const std::string& d : DescribeDifferences(before, after)) violations.push_back(current + ": " + d);
    // The call's own errors were drained above, so what is pending now came from the snapshot's
    // queries and goes to the host's list.
    for (const std::string& e : DrainGLErrors()) hostProblems.push_back("state query after " + current + ": " + e);
}

// Empties the two lists alone. A check that is open keeps its label and snapshot, so End still
// works afterwards.
void GLContractChecker::Clear() {
    violations.clear();
    hostProblems.clear();
}

}  // namespace host

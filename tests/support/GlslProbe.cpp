/*
 * Runs pieces of GLSL on the GPU and hands the results back as floats. BuildFragment joins the
 * framework's headers, an effect and the test's own code into one fragment shader, which GlslProbe
 * compiles and draws into a float target, one pixel per input value. A context from
 * UseProbeContext must be current before any GL work, and Build must succeed before uniforms are
 * set or anything is drawn. The text functions at the end turn chosen GLSL functions into
 * double-precision copies, which call the helpers declared in the probe header.
 */
#include "tests/support/GlslProbe.h"

#include <cctype>
#include <cstdio>

#include "framework/EffectAssembly.h"
#include "framework/Plugin.h"
#include "framework/glsl/CommonLibrary.glsl.h"
#include "framework/glsl/EffectHeader.glsl.h"
#include "framework/glsl/FragmentHeader.glsl.h"
#include "framework/glsl/SafeMath.glsl.h"
#include "framework/glsl/SafeMath.h"
#include "gl/ScopedBindings.h"
#include "host/HeadlessGL.h"

namespace glsltest {

// Each entry is spelled as a valid GLSL identifier, so the list can go to HostFragmentHeader,
// which declares a float uniform per name.
const std::vector<std::string>& TavlinParameterNames() {
    static const std::vector<std::string> names = {
        "Palette",     "Tile_Size",   "Subdivide",   "Border",   "Gap",          "Dropout",   "Image_Amount",
        "Shuffle",     "Drift",       "Drift_Speed", "Drift_Angle", "Volume_3D", "Motion_Mode", "Motion",
        "Motion_Sens", "Motion_Decay", "Studio_3D",  "Debris",   "Collide",      "Ground",    "Material",
        "Edge_Smooth", "Inertia",     "Scope",       "Mask_Source", "Luma_Key",  "Render_Scale"};
    return names;
}

bool UseProbeContext(std::string* error) {
    // Never destroyed: programs cached for it must not outlive it.
    static host::HeadlessGL* context = nullptr;
    static std::string failure;
    // Creation is tried once per process. After a failure the stored message is returned on later
    // calls without another attempt.
    if (!context && failure.empty()) {
        auto* gl = new host::HeadlessGL();
        if (gl->Create(4, 5, false)) {
            context = gl;
        } else {
            failure = gl->Error().empty() ? "no GL context" : gl->Error();
            delete gl;
        }
    }
    if (!context) {
        if (error) *error = failure;
        return false;
    }
    // Done on each call, since other code may have made a different context current in between. A
    // failure here is not remembered.
    if (!context->MakeCurrent()) {
        if (error) *error = "cannot make the probe context current";
        return false;
    }
    return true;
}

std::string HostFragmentHeader(const std::vector<std::string>& parameters) {
    std::string text = std::string(framework::glsl::kFragmentHeader) + framework::glsl::kEffectHeader;
    for (const std::string& name : parameters) text += "uniform float " + name + ";\n";
    return text;
}

std::string DefineHeader(bool make3D, bool reveal) { return framework::DefineHeader(make3D, reveal); }

std::string RenameEffectEntry(std::string source) { return framework::SubstituteEffectSource(std::move(source)); }

// GLSL wants #version before anything but blanks and comments, so the text starts with it right
// after the opening parenthesis.
const char* const kEffectVertexShader = R"GLSL(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main() {
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)GLSL";

const char* const kProbeHeader = R"GLSL(
// ---- probe ----
uniform sampler2D probeInputs;
uniform int probePass;
vec4 probeIn() { return texelFetch(probeInputs, ivec2(gl_FragCoord.xy), 0); }

// A double as two floats whose sum is the double to about 48 bits.
vec2 probeSplit(double x) {
    float hi = float(x);
    return vec2(hi, float(x - double(hi)));
}

// No double forms of these exist: evaluated in float.
double sinD(double x) { return double(sin(float(x))); }
double cosD(double x) { return double(cos(float(x))); }
double expD(double x) { return double(exp(float(x))); }
)GLSL";

// The common library, the effect and source.code are joined first and go through SanitiseGlsl
// together. source.tail is added afterwards, so it reaches the compiler exactly as written. The
// order matters because GLSL needs a declaration before its use: the tail can call everything
// above it.
std::string BuildFragment(const ProbeSource& source) {
    std::string plugin;
    if (source.commonLibrary) plugin += framework::glsl::kCommonLibrary;
    if (!source.effect.empty()) plugin += RenameEffectEntry(source.effect);
    plugin += source.code;
    return HostFragmentHeader(source.parameters) + framework::DefineHeader(source.make3D, source.reveal, source.volumeRelief, source.cellTable) + framework::glsl::kSafeMath +
           kProbeHeader + framework::glsl::SanitiseGlsl(plugin) + "\n" + source.tail;
}

// ---- FloatTexture -----------------------------------------------------------

bool FloatTexture::Create(int w, int h, const std::vector<float>& rgba, GLenum internalFormat, bool linear) {
    Release();
    // glTexImage2D reads w * h * 4 floats without knowing the vector's size, so a mismatch is
    // refused here. The old texture is already released by then, which leaves the object empty.
    if (w <= 0 || h <= 0 || rgba.size() != static_cast<size_t>(w) * h * 4) return false;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // The default minifying filter expects mipmaps. With only level 0 uploaded, the texture would
    // be incomplete and would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    width = w;
    height = h;
    return texture != 0;
}

bool FloatTexture::CreateUniform(int w, int h, std::array<float, 4> colour, GLenum internalFormat) {
    // Negative sizes count as 0, because a cast to size_t would ask for a huge vector. Create then
    // rejects the size.
    std::vector<float> data(static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0) * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = colour[i % 4];
    return Create(w, h, data, internalFormat, true);
}

// Clearing the id makes a second call do nothing. With a texture held, its context must be
// current.
void FloatTexture::Release() {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
    width = height = 0;
}

// ---- GlslProbe --------------------------------------------------------------

bool GlslProbe::Build(const ProbeSource& source) {
    Release();
    // Stored before compiling, so the full text is still there to look at when the compile fails.
    fragment = BuildFragment(source);
    if (!shader.Compile(kEffectVertexShader, fragment)) return false;
    if (!quad.Initialise()) return false;
    // A single transparent black pixel is bound for the samplers below until the caller binds real
    // textures to them.
    if (!blank.CreateUniform(1, 1, {0.0f, 0.0f, 0.0f, 0.0f})) return false;
    BindTexture("inputTexture", kInputUnit, blank.Id());
    BindTexture("maskField", kMaskUnit, blank.Id());
    BindTexture("motionField", kMotionUnit, blank.Id());
    BindTexture("physField", kPhysUnit, blank.Id());
    BindTexture("revealField", kRevealUnit, blank.Id());
    // A uniform starts at 0, which would collapse i_uv to a single point. These are starting
    // values that Set can replace, and a shader without the uniform just makes Set return false,
    // which is ignored here.
    Set("maxUV", 1.0f, 1.0f);
    Set("fieldTexel", 1.0f / 480.0f, 1.0f / 270.0f);
    return true;
}

// Forgets the texture bindings and the resolution override, so neither carries over into the next
// Build. The fragment text stays.
void GlslProbe::Release() {
    shader.Release();
    quad.Release();
    blank.Release();
    bindings.clear();
    resolutionOverridden = false;
}

// Returns false without an error when the uniform is not found. That includes one that is declared
// but unused, since the linker may remove it. The value is kept by the program, so it holds for
// later draws until it is set again or the shader is rebuilt.
bool GlslProbe::Set(const char* name, float v) {
    if (!shader.IsReady() || shader.FindUniform(name) < 0) return false;
    // glUniform calls act on the program in use, so the shader has to be bound around the upload.
    gl::ScopedShaderBinding use(shader.GetGLID());
    shader.Set(name, v);
    return true;
}

bool GlslProbe::Set(const char* name, float x, float y) {
    if (!shader.IsReady() || shader.FindUniform(name) < 0) return false;
    gl::ScopedShaderBinding use(shader.GetGLID());
    shader.Set(name, x, y);
    return true;
}

bool GlslProbe::Set(const char* name, float x, float y, float z, float w) {
    if (!shader.IsReady() || shader.FindUniform(name) < 0) return false;
    gl::ScopedShaderBinding use(shader.GetGLID());
    shader.Set(name, x, y, z, w);
    return true;
}

// Has its own name because Set(name, 1) would turn the 1 into a float, and GL refuses a float
// upload to an int uniform.
bool GlslProbe::SetInt(const char* name, int v) {
    if (!shader.IsReady() || shader.FindUniform(name) < 0) return false;
    gl::ScopedShaderBinding use(shader.GetGLID());
    shader.Set(name, v);
    return true;
}

// Only records the pairing; Draw does the binding. The texture is not owned and must stay alive
// until then. A second call for the same sampler replaces the first.
void GlslProbe::BindTexture(const char* sampler, int unit, GLuint texture) {
    bindings[sampler] = Binding{unit, texture};
}

// Applies to each following Draw until Release or the next Build, in place of the size of the
// target.
void GlslProbe::OverrideResolution(float x, float y) {
    resolutionOverridden = true;
    resolution[0] = x;
    resolution[1] = y;
}

// inputs is either empty or holds width * height * 4 floats. Pixel (x, y) is at (y * width + x) *
// 4 in both the input and the result, with row 0 at the bottom as GL counts. An empty result means
// failure.
std::vector<float> GlslProbe::Draw(int width, int height, const std::vector<float>& inputs) {
    if (!shader.IsReady() || width <= 0 || height <= 0) return {};
    FloatTexture inputGrid;
    if (!inputs.empty()) {
        if (!inputGrid.Create(width, height, inputs, GL_RGBA32F, false)) return {};
        BindTexture("probeInputs", kProbeInputUnit, inputGrid.Id());
    } else {
        BindTexture("probeInputs", kProbeInputUnit, blank.Id());
    }
    if (resolutionOverridden) {
        Set("resolution", resolution[0], resolution[1]);
    } else {
        Set("resolution", static_cast<float>(width), static_cast<float>(height));
    }

    gl::FFGLFBO target;
    if (!target.Create(width, height, GL_RGBA32F)) return {};

    std::vector<float> out(static_cast<size_t>(width) * height * 4, 0.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
        gl::ScopedFBOBinding bindTarget(target.GetGLID());
        glViewport(0, 0, width, height);
        // All four channels carry data. With blending on, alpha would mix the results with the
        // clear colour.
        glDisable(GL_BLEND);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        {
            gl::ScopedShaderBinding use(shader.GetGLID());
            for (const auto& b : bindings) {
                const GLint location = shader.FindUniform(b.first.c_str());
                // Samplers that the shader does not use have no location and are skipped, so the
                // default bindings suit any probe.
                if (location < 0) continue;
                glActiveTexture(GL_TEXTURE0 + b.second.unit);
                glBindTexture(GL_TEXTURE_2D, b.second.texture);
                glUniform1i(location, b.second.unit);
            }
            glActiveTexture(GL_TEXTURE0);
            quad.Draw();
            // Clears each unit again, so no texture from this draw stays bound for later GL code.
            // Unit 0 is made active afterwards, as it was for the draw.
            for (const auto& b : bindings) {
                glActiveTexture(GL_TEXTURE0 + b.second.unit);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            glActiveTexture(GL_TEXTURE0);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    target.Release();
    // inputGrid belongs to this call, so its id must not stay in the bindings after it.
    bindings.erase("probeInputs");
    // GL holds an error until it is read, so one raised earlier, for example while setting a
    // uniform, also gives an empty result here.
    if (glGetError() != GL_NO_ERROR) return {};
    return out;
}

std::vector<std::array<float, 4>> GlslProbe::Run(const std::vector<std::array<float, 4>>& inputs, int width) {
    if (inputs.empty() || width <= 0) return {};
    // Rounds up to whole rows: 10 inputs at width 4 give (10 + 3) / 4 = 3 rows. The 2 spare pixels
    // get zeros as input, and their results are left out of the returned list.
    const int height = static_cast<int>((inputs.size() + width - 1) / width);
    std::vector<float> grid(static_cast<size_t>(width) * height * 4, 0.0f);
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int c = 0; c < 4; ++c) grid[i * 4 + c] = inputs[i][c];
    const std::vector<float> out = Draw(width, height, grid);
    if (out.empty()) return {};
    std::vector<std::array<float, 4>> result(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int c = 0; c < 4; ++c) result[i][c] = out[i * 4 + c];
    return result;
}

// ---- Double-precision copies ----------------------------------------------

namespace {

// The cast is needed because isalpha is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t LineStart(const std::string& text, size_t p) {
    while (p > 0 && text[p - 1] != '\n') --p;
    return p;
}

// Index just past the bracket matching the one at `open`, or npos.
size_t MatchBracket(const std::string& text, size_t open, char o, char c) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == o) ++depth;
        if (text[i] == c && --depth == 0) return i + 1;
    }
    return std::string::npos;
}

}  // namespace

// Finds definitions by their text shape and returns them joined in source order, so all overloads
// of a name are collected. Calls and prototypes are passed over, and the result is empty when
// nothing matches.
std::string ExtractFunction(const std::string& text, const std::string& name) {
    std::string result;
    for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
        // Rejects a hit inside a longer word, such as hash in myhash. The check for '(' below does
        // the same at the other end, for hash2.
        if (p > 0 && IsIdentChar(text[p - 1])) continue;
        size_t i = p + name.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size() || text[i] != '(') continue;
        // A definition: "<type> name(" at the start of a line, then a body.
        const size_t line = LineStart(text, p);
        size_t t = line;
        while (t < p && (text[t] == ' ' || text[t] == '\t')) ++t;
        if (t == p || !IsIdentStart(text[t])) continue;
        size_t typeEnd = t;
        while (typeEnd < p && IsIdentChar(text[typeEnd])) ++typeEnd;
        size_t gap = typeEnd;
        while (gap < p && (text[gap] == ' ' || text[gap] == '\t')) ++gap;
        // Exactly one word and then blanks may stand before the name. "float f(" passes, while "x
        // = f(" and "const float f(" do not.
        if (gap != p || typeEnd == gap) continue;
        const size_t close = MatchBracket(text, i, '(', ')');
        if (close == std::string::npos) continue;
        size_t body = close;
        while (body < text.size() && std::isspace(static_cast<unsigned char>(text[body]))) ++body;
        // A prototype or a call has something other than '{' after its parentheses.
        if (body >= text.size() || text[body] != '{') continue;
        const size_t end = MatchBracket(text, body, '{', '}');
        if (end == std::string::npos) continue;
        result += text.substr(line, end - line) + "\n";
        // The search resumes right after the closing brace, so uses of the name inside the copied
        // body are not looked at.
        p = end - 1;
    }
    return result;
}

// Goes through the text once, token by token. Whole words are compared, so float becomes double
// but floatBitsToInt stays as it is.
std::string ToDoublePrecision(const std::string& text, const std::vector<std::string>& rename) {
    static const std::map<std::string, std::string> kTypes = {
        {"float", "double"}, {"vec2", "dvec2"}, {"vec3", "dvec3"}, {"vec4", "dvec4"},
        {"mat2", "dmat2"},   {"mat3", "dmat3"}, {"mat4", "dmat4"}, {"sin", "sinD"},
        {"cos", "cosD"},     {"exp", "expD"}};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const size_t eol = text.find('\n', i);
            const size_t end = eol == std::string::npos ? text.size() : eol;
            // Line comments are copied unchanged, so their words and numbers are not rewritten.
            out.append(text, i, end - i);
            i = end;
        } else if (IsIdentStart(c)) {
            size_t j = i;
            while (j < text.size() && IsIdentChar(text[j])) ++j;
            const std::string word = text.substr(i, j - i);
            auto type = kTypes.find(word);
            bool renamed = false;
            for (const std::string& r : rename) renamed = renamed || r == word;
            // The rename list is checked before the type table, so a name found in both gets the D
            // suffix.
            if (renamed) {
                out += word + "D";
            } else if (type != kTypes.end()) {
                out += type->second;
            } else {
                out += word;
            }
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // Digits inside a name such as vec2 never arrive here, because the word branch has
            // consumed them. A dot counts only with a digit after it, so the swizzle in v.x is
            // copied as plain text.
            size_t j = i;
            // Hex must be handled first: 0x1e5 would otherwise be read as 0x followed by the
            // decimal 1e5 and come out as 0x1e5lf.
            if (c == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
                j += 2;
                while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
                if (j < text.size() && (text[j] == 'u' || text[j] == 'U')) ++j;
                out.append(text, i, j - i);
                i = j;
                continue;
            }
            bool decimal = false;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            if (j < text.size() && text[j] == '.') {
                decimal = true;
                ++j;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            }
            if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
                size_t k = j + 1;
                if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
                // An e counts as an exponent only when a digit follows it, after an optional sign.
                if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
                    decimal = true;
                    j = k;
                    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
                }
            }
            const std::string number = text.substr(i, j - i);
            // Existing suffixes (f, lf, u) are dropped or kept as they fit.
            size_t k = j;
            while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
            const std::string suffix = text.substr(j, k - j);
            // A number with a point or an exponent becomes a double literal: 0.5f turns into 0.5lf
            // and 1e3 into 1e3lf. Integers keep their suffix, so 3u stays 3u.
            if (decimal) {
                out += number + "lf";
            } else {
                out += number + suffix;
            }
            i = k;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Only the names in functions are copied out of source. Those in handWritten are just renamed
// where the copies call them, so the caller must supply their D versions. The copies follow the
// order of functions, so a function has to be listed after the ones it calls.
std::string DoubleCopy(const std::string& source, const std::vector<std::string>& functions,
                       const std::vector<std::string>& handWritten) {
    std::vector<std::string> rename = functions;
    rename.insert(rename.end(), handWritten.begin(), handWritten.end());
    std::string copy;
    for (const std::string& f : functions) copy += ExtractFunction(source, f);
    return ToDoublePrecision(copy, rename);
}

}  // namespace glsltest

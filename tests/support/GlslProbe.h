// Runs pieces of the plugin's GLSL on the headless context: builds a fragment
// program the way the plugin assembles its main program, draws a small grid of
// probe inputs into a float target and reads the results back.
//
// Also makes test-only double-precision copies of GLSL functions (types and
// literals widened textually) so formulas can be compared against double C++
// references exactly, without the float rounding the hashes amplify.
#pragma once

#include <GL/glew.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gl/Framebuffer.h"
#include "gl/ScreenQuad.h"
#include "gl/Shader.h"

namespace glsltest {

// The 27 parameter uniforms of Tavlin, in registry order.
const std::vector<std::string>& TavlinParameterNames();

// Makes the process-wide probe context (GL 4.5 core, headless) current,
// creating it on first use. False, with a reason, when there is no GL.
bool UseProbeContext(std::string* error = nullptr);

// What the host adds ahead of an effect's fragment code: version, outputs,
// built-in uniforms, the effect header and one float uniform per parameter.
std::string HostFragmentHeader(const std::vector<std::string>& parameters);
// The framework's define header (FX_MAKE_3D, FX_MOTION_REVEAL, fxUV, revealField).
std::string DefineHeader(bool make3D, bool reveal);
// The two renames an effect source undergoes when it is assembled: its first
// "void main()" becomes fxMainVey, every "i_uv" becomes "fxUV".
std::string RenameEffectEntry(std::string source);

// The vertex stage of an effect program: i_uv = vUV * maxUV over the quad.
extern const char* const kEffectVertexShader;

// Declarations available to every probe's code and tail: the probe input grid
// (probeIn(), one vec4 per output pixel), a pass selector (probePass) and the
// double-precision helpers (probeSplit, sinD/cosD/expD).
extern const char* const kProbeHeader;

struct ProbeSource {
    std::vector<std::string> parameters = TavlinParameterNames();
    bool make3D = true;
    bool reveal = true;
    bool volumeRelief = true;  // false: a lean build without the library's volume relief
    bool cellTable = false;    // true: the effect reads its cells from cellTable
    bool commonLibrary = true;
    // An effect source; renamed as on assembly (its main becomes fxMainVey).
    std::string effect;
    // Sanitised together with the library and the effect, as plugin code is.
    std::string code;
    // Appended verbatim at the end: double copies, the probe's own main().
    std::string tail;
};

// host header + parameters + define header + safe maths + probe header +
// SanitiseGlsl(library + effect + code) + tail.
std::string BuildFragment(const ProbeSource& source);

// A 2D RGBA float texture filled from host floats, clamp-to-edge.
class FloatTexture {
public:
    FloatTexture() = default;
    ~FloatTexture() { Release(); }
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;

    // rgba holds width * height * 4 floats, bottom row first.
    bool Create(int width, int height, const std::vector<float>& rgba, GLenum internalFormat = GL_RGBA32F,
                bool linear = true);
    // width * height texels of one colour.
    bool CreateUniform(int width, int height, std::array<float, 4> colour, GLenum internalFormat = GL_RGBA32F);
    void Release();
    GLuint Id() const { return texture; }
    int Width() const { return width; }
    int Height() const { return height; }

private:
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};

class GlslProbe {
public:
    // Texture units of the main pass.
    static constexpr int kInputUnit = 0;
    static constexpr int kMaskUnit = 1;
    static constexpr int kMotionUnit = 3;
    static constexpr int kPhysUnit = 5;
    static constexpr int kRevealUnit = 6;
    static constexpr int kCellUnit = 4;
    static constexpr int kProbeInputUnit = 7;

    GlslProbe() = default;
    ~GlslProbe() { Release(); }
    GlslProbe(const GlslProbe&) = delete;
    GlslProbe& operator=(const GlslProbe&) = delete;

    // Needs a current context. Compile errors go to standard output. On
    // success every sampler of the main pass reads a 1x1 transparent black
    // texture, maxUV is (1, 1), fieldTexel (1/480, 1/270), all else zero.
    bool Build(const ProbeSource& source);
    void Release();
    bool IsReady() const { return shader.IsReady(); }
    const std::string& FragmentText() const { return fragment; }
    GLuint Program() const { return shader.GetGLID(); }

    // Uniform setters; unknown names are ignored (returns false).
    bool Set(const char* name, float v);
    bool Set(const char* name, float x, float y);
    bool Set(const char* name, float x, float y, float z, float w);
    bool SetInt(const char* name, int v);

    // Binds a texture to a sampler uniform on a unit for every following draw.
    void BindTexture(const char* sampler, int unit, GLuint texture);
    // Convenience for the main pass's samplers on their usual units.
    void SetInputTexture(const FloatTexture& t) { BindTexture("inputTexture", kInputUnit, t.Id()); }
    void SetMaskField(const FloatTexture& t) { BindTexture("maskField", kMaskUnit, t.Id()); }
    void SetPhysField(const FloatTexture& t) { BindTexture("physField", kPhysUnit, t.Id()); }

    // "resolution" is the drawn size unless overridden here.
    void OverrideResolution(float x, float y);

    // Draws a width x height RGBA32F target and returns its texels, RGBA,
    // bottom row first; empty on failure. inputs (width * height * 4 floats,
    // may be empty) are what probeIn() returns per pixel.
    std::vector<float> Draw(int width, int height, const std::vector<float>& inputs = {});

    // One probe per input vec4, laid out in rows of `width`; the result
    // holds one vec4 per input (trailing padding cells dropped).
    std::vector<std::array<float, 4>> Run(const std::vector<std::array<float, 4>>& inputs, int width = 32);

private:
    struct Binding {
        int unit;
        GLuint texture;
    };

    gl::FFGLShader shader;
    gl::FFGLScreenQuad quad;
    std::string fragment;
    std::map<std::string, Binding> bindings;
    FloatTexture blank;
    bool resolutionOverridden = false;
    float resolution[2] = {0.0f, 0.0f};
};

// ---- Double-precision copies ----------------------------------------------

// Every definition (all overloads) of the named function in a GLSL text,
// verbatim, each ending in a newline. Empty when there is none.
std::string ExtractFunction(const std::string& text, const std::string& name);

// Textual float -> double conversion: float/vecN/matN become double/dvecN/
// dmatN, decimal literals get the suffix lf, and every whole identifier in
// `rename` gets the suffix "D" (so copies live beside the float originals:
// overloads cannot differ in return type only). sin, cos and exp, which have
// no double forms, become sinD, cosD, expD of kProbeHeader (float-evaluated).
std::string ToDoublePrecision(const std::string& text, const std::vector<std::string>& rename);

// Extracts `functions` from source in order and converts them, renaming
// them and `handWritten` (double versions the test supplies itself).
std::string DoubleCopy(const std::string& source, const std::vector<std::string>& functions,
                       const std::vector<std::string>& handWritten = {});

}  // namespace glsltest

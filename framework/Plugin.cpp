/*
 * Runs the life of a plugin instance: it builds the main program, keeps the clock and sets the
 * uniforms before each frame is drawn. InitGL compiles the joined fragment text, sets up the quad
 * and calls the derived class's Init; if one of these fails, DeInitGL releases what was made.
 * ProcessOpenGL advances the clock, binds the main program, sets its uniforms and only then calls
 * Render. The wall-clock source is shared by all instances, while each clock counts from its own
 * construction.
 */
#include "framework/Plugin.h"

#include <atomic>
#include <cmath>

#include "framework/glsl/EffectHeader.glsl.h"
#include "framework/glsl/EffectVS.glsl.h"
#include "framework/glsl/FragmentHeader.glsl.h"
#include "gl/ScopedBindings.h"
#include "platform/Platform.h"

namespace framework {

static std::atomic<WallClockFn> g_wallClock{&platform::WallClockNanoseconds};

// Null puts the platform clock back, so ReadWallClock never calls through a null pointer.
void SetWallClockSource(WallClockFn fn) { g_wallClock.store(fn ? fn : &platform::WallClockNanoseconds); }
int64_t ReadWallClock() { return g_wallClock.load()(); }

bool DemoClockEnabled() {
    static const bool enabled = platform::EnvironmentHas("FX_DEMO_CLOCK");
    return enabled;
}

void Clock::Update(double hostSeconds, bool demoClock, int64_t wallNow) {
    if (demoClock) {
        time = static_cast<float>(std::fmod(hostSeconds, 4096.0));
        // A first frame at host second 100 gives d = 100 and a step of 0.25; the wrap from 4095.99
        // to 0.01 gives a negative d and a step of 0.
        const float d = time - previousTime;
        // Wraps, backward steps and NaN all fail both comparisons.
        deltaTime = d > 0.25f ? 0.25f : (d > 0.0f ? d : 0.0f);
    } else {
        const int64_t elapsed = wallNow - constructionStamp;
        time = static_cast<float>(elapsed) / 1000000.0f / 1000.0f;
        deltaTime = time - previousTime;
    }
    previousTime = time;
}

Plugin::Plugin(bool supportTopLeft) : CFFGLPlugin(supportTopLeft) {
    clock.constructionStamp = ReadWallClock();
}

Plugin::~Plugin() = default;

std::string Plugin::BuildFragmentSource(const std::string& code) const {
    std::string source = framework::glsl::kFragmentHeader;
    source += fragmentHeader;
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        const ffgl::Param* p = GetParam(i);
        const FFParamType type = p->GetType();
        // SetFrameUniforms tests for the same two types, so a type added here must be added there
        // too.
        if (type == FF_TYPE_STANDARD || type == FF_TYPE_OPTION) source += "uniform float " + p->GetName() + ";\n";
    }
    source += code;
    return source;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* vp) {
    if (vp) viewport = *vp;
    // Init comes last because it may use the compiled shader; Clean must cope with an Init that
    // never ran or stopped halfway.
    if (!shader.Compile(vertexShaderCode, BuildFragmentSource()) || !quad.Initialise() || Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
    shader.Release();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
    if (!IsConnected()) SetConnected(true);
    clock.Update(GetHostTime(), DemoClockEnabled(), DemoClockEnabled() ? 0 : ReadWallClock());
    ++clock.frame;

    gl::ScopedShaderBinding bindShader(shader.GetGLID());
    SetFrameUniforms(shader);
    return Render(pGL);
}

// Uniform values belong to one program, so the cells pass and a lean main build each need their
// own call.
void Plugin::SetFrameUniforms(gl::FFGLShader& program) {
    program.Set("time", clock.time);
    program.Set("deltaTime", clock.deltaTime);
    program.Set("frame", static_cast<int>(clock.frame));
    program.Set("resolution", static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    program.Set("bpm", GetBpm());
    program.Set("phase", GetBarPhase());
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        const ffgl::Param* p = GetParam(i);
        if (p->GetType() == FF_TYPE_STANDARD || p->GetType() == FF_TYPE_OPTION)
            program.Set(p->GetName().c_str(), p->GetClampedValue());
    }
}

Effect::Effect(bool supportTopLeft) : Plugin(supportTopLeft) {
    vertexShaderCode = framework::glsl::kEffectVS;
    fragmentHeader = framework::glsl::kEffectHeader;
}

}  // namespace framework

// The plugin instance the framework builds on: it owns its main program and
// screen quad, keeps the clock and feeds the built-in and parameter uniforms
// before handing each frame to Render. Below it, ffgl/ is the protocol alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGLPlugin.h"
#include "gl/ScreenQuad.h"
#include "gl/Shader.h"

namespace framework {

// Where instances read the wall clock (nanoseconds since the epoch); tests
// replace it to drive the clock without waiting.
using WallClockFn = int64_t (*)();
void SetWallClockSource(WallClockFn fn);
int64_t ReadWallClock();

// Whether FX_DEMO_CLOCK was present when the first clock update of the
// process ran; fixed from then on.
bool DemoClockEnabled();

// The per-instance clock behind the time, deltaTime and frame uniforms.
struct Clock {
    int32_t frame = 0;
    float time = 0.0f;
    float deltaTime = 0.0f;
    float previousTime = 0.0f;
    int64_t constructionStamp = 0;

    // One processed frame: host seconds are used when the demo clock is on.
    void Update(double hostSeconds, bool demoClock, int64_t wallNow);
};

class Plugin : public CFFGLPlugin {
public:
    ~Plugin() override;

    FFResult InitGL(const FFGLViewportStruct* vp) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

    const Clock& GetClock() const { return clock; }
    GLuint GetMainProgramID() const { return shader.GetGLID(); }
    const std::string& GetFragmentShaderCode() const { return fragmentShaderCode; }
    const std::string& VertexSource() const { return vertexShaderCode; }
    // The complete fragment text compiled for the main program.
    std::string BuildFragmentSource() const { return BuildFragmentSource(fragmentShaderCode); }
    // The same header and parameter declarations ahead of other fragment code.
    std::string BuildFragmentSource(const std::string& code) const;

protected:
    explicit Plugin(bool supportTopLeft);

    // Framework hooks around the GL lifecycle and the frame.
    virtual FFResult Init() { return FF_SUCCESS; }
    virtual FFResult Render(ProcessOpenGLStruct* pGL) = 0;
    virtual void Clean() {}

    ffgl::ParamHandle AddParam(std::shared_ptr<ffgl::Param> param) {
        const ffgl::ParamHandle handle(param.get());
        CFFGLPluginManager::AddParam(std::move(param));
        return handle;
    }
    void SetFragmentShader(std::string code) { fragmentShaderCode = std::move(code); }
    // This frame's built-in and parameter uniforms, on the bound program.
    void SetFrameUniforms(gl::FFGLShader& program);

    std::string vertexShaderCode;
    std::string fragmentHeader;  // the kind-specific declarations after the common header
    gl::FFGLShader shader;
    gl::FFGLScreenQuad quad;

private:
    std::string fragmentShaderCode;
    Clock clock;
};

// An effect: one input texture sampled through i_uv, which the vertex stage
// scales by maxUV so it covers the image part of the texture.
class Effect : public Plugin {
protected:
    explicit Effect(bool supportTopLeft);
};

}  // namespace framework

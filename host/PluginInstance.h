// One GL instance of a loaded plugin, driven as a live host drives it. Every
// GL call (process, instantiate, de-instantiate) is checked against the host
// contract; every call is followed by a GL error check, so a test can assert
// that nothing went wrong after each step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "host/GLContract.h"
#include "host/HostGLObjects.h"
#include "host/LeftoverState.h"
#include "host/PluginLibrary.h"

namespace host {

class PluginInstance {
public:
    // Instantiates (code 18) with viewport (0, 0, width, height) on the GL
    // context current on this thread. IsValid() tells whether it worked.
    // With `leftover`, the host leaves that state around every GL call
    // (instantiate, process, de-instantiate); it must outlive the instance.
    PluginInstance(const PluginLibrary& library, uint32_t width, uint32_t height,
                   const LeftoverState* leftover = nullptr);
    PluginInstance(const PluginLibrary& library, const FFGLViewportStruct& viewport,
                   const LeftoverState* leftover = nullptr);
    // De-instantiates (code 19) when still live.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool IsValid() const { return handle != nullptr; }
    void* Handle() const { return handle; }
    const FFGLViewportStruct& Viewport() const { return viewport; }
    // Code 19 now; the failure value when there is no live instance.
    FFResult DeInstantiate();

    // Any code on this instance, with the checks. The result as the plugin gave it.
    FFMixed Call(uint32_t code, FFMixed input);

    // Code 8 by index, or by exact name (the failure value for an unknown name).
    FFResult SetParameter(uint32_t index, float value);
    FFResult SetParameter(const std::string& name, float value);
    // Code 9; empty when the plugin answers the failure value.
    std::optional<float> GetParameter(uint32_t index);
    std::optional<float> GetParameter(const std::string& name);
    // Code 7 (value as text) and code 51 (display name); empty for a null answer.
    std::optional<std::string> DisplayText(uint32_t index);
    std::optional<std::string> DisplayName(uint32_t index);

    FFResult SetTime(double hostSeconds);                // code 20
    FFResult SetBeatInfo(float bpm, float barPhase);     // code 38
    FFResult Resize(uint32_t width, uint32_t height);    // code 23, viewport at the origin
    FFResult Resize(const FFGLViewportStruct& viewport);

    // Code 17 as a host sends it: the target bound for drawing and reading,
    // the viewport set to its size, its framebuffer named as HostFBO, one
    // input (none when input is null). Bindings and viewport are put back
    // afterwards.
    FFResult Process(InputTexture* input, RenderTarget& target);
    // Code 17 with a record the caller built; the caller binds what it wants.
    FFResult Process(ProcessOpenGLStruct& record);

    // Contract breaks and GL errors of this instance's calls, one line each,
    // prefixed with the call ("process frame (17): GL_CURRENT_PROGRAM: 0 -> 5").
    const std::vector<std::string>& Violations() const { return checker.Violations(); }
    // Problems found before a call (errors or state left by the host itself).
    const std::vector<std::string>& HostProblems() const { return checker.HostProblems(); }
    void ClearViolations() { checker.Clear(); }
    // Whether GL debug output records error messages on this context.
    bool DebugOutputActive() const { return debugOutput; }

private:
    void Instantiate();
    // One GL call between the host's leftover state (when it has one) and the checks.
    FFMixed Checked(uint32_t code, FFMixed input, void* instance);

    const PluginLibrary& library;
    const LeftoverState* leftover;
    FFGLViewportStruct viewport;
    void* handle = nullptr;
    bool debugOutput = false;
    GLContractChecker checker;
};

// Label of a function code for messages: "process frame (17)".
std::string FunctionLabel(uint32_t code);

}  // namespace host

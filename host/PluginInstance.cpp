/*
 * Turns typed host operations into entry-point calls on one plugin instance. The wrappers pack
 * their arguments into an FFMixed and pass it to Call, which adds the instance handle; Checked
 * then runs the library call between the contract checker's Begin and End. Instantiation goes to
 * Checked directly, because no handle exists yet. The library is held by reference and is still
 * used by the destructor, so it must outlive the instance.
 */
#include "host/PluginInstance.h"

namespace host {

std::string FunctionLabel(uint32_t code) {
    const char* name = nullptr;
    switch (code) {
        case FF_GET_INFO: name = "get info"; break;
        case FF_DEINITIALISE: name = "de-initialise"; break;
        case FF_GET_NUM_PARAMETERS: name = "number of parameters"; break;
        case FF_GET_PARAMETER_NAME: name = "parameter name"; break;
        case FF_GET_PARAMETER_DEFAULT: name = "parameter default"; break;
        case FF_GET_PARAMETER_DISPLAY: name = "parameter display"; break;
        case FF_SET_PARAMETER: name = "set parameter"; break;
        case FF_GET_PARAMETER: name = "get parameter"; break;
        case FF_GET_PLUGIN_CAPS: name = "capabilities"; break;
        case FF_GET_EXTENDED_INFO: name = "extended info"; break;
        case FF_GET_PARAMETER_TYPE: name = "parameter type"; break;
        case FF_GET_INPUT_STATUS: name = "input status"; break;
        case FF_PROCESS_OPENGL: name = "process frame"; break;
        case FF_INSTANTIATE_GL: name = "instantiate"; break;
        case FF_DEINSTANTIATE_GL: name = "de-instantiate"; break;
        case FF_SET_TIME: name = "set time"; break;
        case FF_CONNECT: name = "connect"; break;
        case FF_DISCONNECT: name = "disconnect"; break;
        case FF_RESIZE: name = "resize"; break;
        case FF_GET_NUM_PARAMETER_ELEMENTS: name = "number of elements"; break;
        case FF_INITIALISE_V2: name = "initialise"; break;
        case FF_GET_PARAMETER_ELEMENT_NAME: name = "element name"; break;
        case FF_GET_PARAMETER_ELEMENT_VALUE: name = "element value"; break;
        case FF_SET_BEAT_INFO: name = "beat info"; break;
        case FF_GET_RANGE: name = "parameter range"; break;
        case FF_GET_PARAMETER_DISPLAY_NAME: name = "parameter display name"; break;
        // A code outside the list keeps a generic word, so its number is what identifies it in a
        // message.
        default: name = "code"; break;
    }
    return std::string(name) + " (" + std::to_string(code) + ")";
}

namespace {

// Decides which calls get the leftover state and the GL flag of the checker. FF_RESIZE is not
// among them, so a resize runs without the host's leftover state.
bool IsGLCall(uint32_t code) {
    return code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL;
}

}  // namespace

PluginInstance::PluginInstance(const PluginLibrary& lib, uint32_t width, uint32_t height,
                               const LeftoverState* leftover)
    : PluginInstance(lib, FFGLViewportStruct{0, 0, width, height}, leftover) {}

PluginInstance::PluginInstance(const PluginLibrary& lib, const FFGLViewportStruct& vp, const LeftoverState* leftover)
    : library(lib), leftover(leftover), viewport(vp) {
    // Has to come before Instantiate(), which already makes a checked call.
    checker.SetHostLeavesState(leftover != nullptr);
    Instantiate();
}

PluginInstance::~PluginInstance() {
    // DeInstantiate() clears the handle, so an instance taken down by hand is not de-instantiated
    // a second time here.
    if (handle) DeInstantiate();
}

void PluginInstance::Instantiate() {
    // Installed ahead of the first plugin call, so that debug output is already set up while the
    // plugin instantiates.
    debugOutput = GLDebugLog::Install();
    const FFMixed result = Checked(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport), nullptr);
    // The failure value is not a null pointer. Stored as it came, it would make IsValid() true and
    // send the destructor off with a bogus instance.
    handle = IsNullOrFail(result) ? nullptr : result.PointerValue;
}

FFResult PluginInstance::DeInstantiate() {
    if (!handle) return FF_FAIL;
    const FFResult r = Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0)).UIntValue;
    // Cleared whatever the plugin answered: a refused de-instantiation is not tried again, and a
    // second call returns FF_FAIL without reaching the plugin.
    handle = nullptr;
    return r;
}

FFMixed PluginInstance::Call(uint32_t code, FFMixed input) { return Checked(code, input, handle); }

FFMixed PluginInstance::Checked(uint32_t code, FFMixed input, void* instance) {
    const bool gl = IsGLCall(code);
    // Apply() comes before Begin() and Reset() after End(), so the host's own state changes lie
    // outside the checked span and are not charged to the plugin.
    if (gl && leftover) leftover->Apply();
    checker.Begin(FunctionLabel(code), gl);
    const FFMixed result = library.Call(code, input, instance);
    checker.End();
    if (gl && leftover) leftover->Reset();
    return result;
}

FFResult PluginInstance::SetParameter(uint32_t index, float value) {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = FFMixedFromFloat(value);
    // The record lives on this stack frame, so the pointer is good only for the duration of the
    // call.
    return Call(FF_SET_PARAMETER, FFMixedFromPointer(&s)).UIntValue;
}

FFResult PluginInstance::SetParameter(const std::string& name, float value) {
    // Asks the plugin for its parameter count and then for names until one matches, on every call.
    // These lookups go straight to the library, past the checker; a caller that sets a value each
    // frame can find the index once and use the other overload.
    const std::optional<uint32_t> index = library.FindParameter(name);
    return index ? SetParameter(*index, value) : FF_FAIL;
}

std::optional<float> PluginInstance::GetParameter(uint32_t index) {
    const FFMixed r = Call(FF_GET_PARAMETER, FFMixedFromUInt(index));
    // The failure test looks at the integer view of the answer, before the same bits are read as a
    // float.
    if (r.UIntValue == FF_FAIL) return std::nullopt;
    return FFMixedToFloat(r);
}

std::optional<float> PluginInstance::GetParameter(const std::string& name) {
    const std::optional<uint32_t> index = library.FindParameter(name);
    return index ? GetParameter(*index) : std::nullopt;
}

std::optional<std::string> PluginInstance::DisplayText(uint32_t index) {
    const FFMixed r = Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(index));
    if (IsNullOrFail(r)) return std::nullopt;
    // Copied at once, so the caller's text does not depend on what the plugin later does with its
    // buffer.
    return std::string(static_cast<const char*>(r.PointerValue));
}

std::optional<std::string> PluginInstance::DisplayName(uint32_t index) {
    const FFMixed r = Call(FF_GET_PARAMETER_DISPLAY_NAME, FFMixedFromUInt(index));
    if (IsNullOrFail(r)) return std::nullopt;
    return std::string(static_cast<const char*>(r.PointerValue));
}

FFResult PluginInstance::SetTime(double hostSeconds) {
    // The double travels by address, and that address is of this call's own parameter, gone once
    // it returns.
    return Call(FF_SET_TIME, FFMixedFromPointer(&hostSeconds)).UIntValue;
}

FFResult PluginInstance::SetBeatInfo(float bpm, float barPhase) {
    SetBeatinfoStruct b{bpm, barPhase};
    return Call(FF_SET_BEAT_INFO, FFMixedFromPointer(&b)).UIntValue;
}

FFResult PluginInstance::Resize(uint32_t width, uint32_t height) { return Resize(FFGLViewportStruct{0, 0, width, height}); }

FFResult PluginInstance::Resize(const FFGLViewportStruct& vp) {
    // The plugin gets a private copy, so nothing it writes there reaches the caller's struct or
    // the stored viewport.
    FFGLViewportStruct copy = vp;
    const FFResult r = Call(FF_RESIZE, FFMixedFromPointer(&copy)).UIntValue;
    // Viewport() therefore keeps reporting the last size the plugin accepted.
    if (r == FF_SUCCESS) viewport = vp;
    return r;
}

FFResult PluginInstance::Process(InputTexture* input, RenderTarget& target) {
    GLint previousDraw = 0, previousRead = 0, previousViewport[4] = {0, 0, 0, 0};
    // Draw and read framebuffers are saved separately because GL lets them differ; restoring
    // through GL_FRAMEBUFFER would force both to one value.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    target.Bind();

    FFGLTextureStruct* inputs[1] = {input ? input->Record() : nullptr};
    ProcessOpenGLStruct record{};
    record.numInputTextures = input ? 1u : 0u;
    // Without an input the array itself is null and the count 0, rather than an array holding a
    // null entry.
    record.inputTextures = input ? inputs : nullptr;
    record.HostFBO = target.Framebuffer();
    const FFResult r = Process(record);

    // Reached whether the plugin succeeded or failed, since the result is only passed on.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    return r;
}

FFResult PluginInstance::Process(ProcessOpenGLStruct& record) {
    return Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&record)).UIntValue;
}

}  // namespace host

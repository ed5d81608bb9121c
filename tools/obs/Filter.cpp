#include "tools/obs/Filter.h"

#include <GL/gl.h>

namespace veyobs {

namespace {

// "void get_host_time(out float seconds)": the host time of the last frame
// the plugin processed, for scripts and for tests that compare frames.
void GetHostTime(void* data, calldata_t* call) {
    calldata_set_float(call, "seconds", static_cast<const std::atomic<double>*>(data)->load());
}

// The texture's bytes drawn as they are, neither sRGB-decoded nor encoded,
// with the blending the caller set.
void DrawBytes(gs_texture_t* texture, uint32_t flip, uint32_t w, uint32_t h) {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    const bool previousSrgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, flip, w, h);
    gs_enable_framebuffer_srgb(previousSrgb);
}

}  // namespace

Filter::Filter(obs_source_t* source, obs_data_t* settings) : self(source), plugin(SharedPlugin::Get()) {
    Update(settings);
    proc_handler_add(obs_source_get_proc_handler(self), "void get_host_time(out float seconds)", GetHostTime,
                     &sentTime);
}

Filter::~Filter() {
    obs_enter_graphics();
    ReleaseGL();
    obs_leave_graphics();
}

void Filter::ReleaseGL() {
    if (instance) plugin->Library().CallUInt(FF_DEINSTANTIATE_GL, 0, instance);
    instance = nullptr;
    gs_texrender_destroy(captured);
    gs_texrender_destroy(input);
    gs_texrender_destroy(output);
    captured = input = output = nullptr;
}

void Filter::Update(obs_data_t* settings) {
    const std::vector<Control>& controls = plugin->Controls();
    std::lock_guard<std::mutex> lock(settingsMutex);
    values.clear();
    for (const Control& c : controls) values.push_back(c.ToPlugin(settings));
    valuesChanged = true;
}

bool Filter::Prepare(uint32_t w, uint32_t h) {
    if (instance && w == width && h == height) return true;
    if (refused && w == width && h == height) return false;
    width = w, height = h;
    FFGLViewportStruct viewport{0, 0, w, h};
    if (instance) {
        refused = plugin->Library().CallPointer(FF_RESIZE, &viewport, instance).UIntValue != FF_SUCCESS;
    } else {
        const FFMixed made = plugin->Library().CallPointer(FF_INSTANTIATE_GL, &viewport);
        refused = host::IsNullOrFail(made);
        if (!refused) instance = made.PointerValue;
        std::lock_guard<std::mutex> lock(settingsMutex);
        valuesChanged = true;
    }
    if (refused) blog(LOG_WARNING, "[vey-tavlin] the plugin refused %ux%u; frames pass through", w, h);
    // Sources that draw sRGB textures (OBS's image source) encode into an
    // sRGB target only; the plugin must sample the encoded bytes undecoded,
    // which a plain RGBA8 texture gives whatever its samplers say.
    if (!captured) captured = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    if (!input) input = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    if (!output) output = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    return !refused;
}

void Filter::Render() {
    obs_source_t* target = obs_filter_get_target(self);
    const uint32_t w = target ? obs_source_get_base_width(target) : 0;
    const uint32_t h = target ? obs_source_get_base_height(target) : 0;
    if (w == 0 || h == 0 || !Prepare(w, h)) {
        obs_source_skip_video_filter(self);
        return;
    }
    RenderInput(w, h);
    if (!RunPlugin(w, h)) {
        obs_source_skip_video_filter(self);
        return;
    }
    DrawResult(w, h);
}

void Filter::RenderInput(uint32_t w, uint32_t h) {
    obs_source_t* target = obs_filter_get_target(self);
    obs_source_t* parent = obs_filter_get_parent(self);
    const uint32_t parentFlags = obs_source_get_output_flags(parent);
    gs_texrender_reset(captured);
    if (!gs_texrender_begin(captured, w, h)) return;
    gs_blend_state_push();
    // Straight colour over nothing gives premultiplied colour; alpha accumulates.
    gs_blend_function_separate(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    // OBS's textures hold the top row first; flipping the projection stores the bottom row first.
    gs_ortho(0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, -100.0f, 100.0f);
    // As OBS's own filters do: the parent's own drawing when this is its first
    // filter (rendering it whole would come back here), else the chain below.
    if (target == parent && !(parentFlags & (OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_ASYNC)))
        obs_source_default_render(target);
    else
        obs_source_video_render(target);
    gs_blend_state_pop();
    gs_texrender_end(captured);
    Copy(captured, input, w, h);
}

void Filter::Copy(gs_texrender_t* from, gs_texrender_t* to, uint32_t w, uint32_t h) {
    gs_texture_t* texture = gs_texrender_get_texture(from);
    gs_texrender_reset(to);
    if (!texture || !gs_texrender_begin(to, w, h)) return;
    gs_blend_state_push();
    gs_enable_blending(false);
    gs_ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100.0f, 100.0f);
    DrawBytes(texture, 0, w, h);
    gs_blend_state_pop();
    gs_texrender_end(to);
}

bool Filter::RunPlugin(uint32_t w, uint32_t h) {
    gs_texture_t* in = gs_texrender_get_texture(input);
    gs_texrender_reset(output);
    if (!in || !gs_texrender_begin(output, w, h)) return false;
    // OBS has bound the output's framebuffer and set the viewport to its size.
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    FFGLTextureStruct texture{w, h, w, h, *static_cast<const GLuint*>(gs_texture_get_obj(in))};
    FFGLTextureStruct* inputs[] = {&texture};
    ProcessOpenGLStruct frame{1, inputs, static_cast<uint32_t>(framebuffer)};
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        if (valuesChanged) {
            const std::vector<Control>& controls = plugin->Controls();
            for (size_t i = 0; i < values.size(); ++i) {
                SetParameterStruct parameter{controls[i].index, FFMixedFromFloat(values[i])};
                plugin->Library().CallPointer(FF_SET_PARAMETER, &parameter, instance);
            }
            valuesChanged = false;
        }
    }
    double seconds = hostTime;
    sentTime = seconds;
    plugin->Library().CallPointer(FF_SET_TIME, &seconds, instance);
    const bool ok = plugin->Library().CallPointer(FF_PROCESS_OPENGL, &frame, instance).UIntValue == FF_SUCCESS;
    gs_texrender_end(output);
    return ok;
}

void Filter::DrawResult(uint32_t w, uint32_t h) {
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);  // the plugin's colour is premultiplied
    // The plugin drew the bottom row first: flipped back on the way out.
    DrawBytes(gs_texrender_get_texture(output), GS_FLIP_V, w, h);
    gs_blend_state_pop();
}

}  // namespace veyobs

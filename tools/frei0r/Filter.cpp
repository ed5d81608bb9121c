/*
 * Runs each editor frame through the FFGL plugin: convert, upload, send changed parameters and the
 * time, process, read back and convert again. Start builds the context, textures and instance; an
 * empty instance afterwards is what marks a filter that passes frames through. Editor values wait
 * in values and pending until the next frame or parameter query, so setting one needs no GL
 * context. Where both locks are needed, the filter's own is taken before the plugin's call lock,
 * and that order must stay the same to avoid a deadlock.
 */
#include "tools/frei0r/Filter.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "tools/frei0r/ContextBinding.h"
#include "tools/frei0r/Notice.h"

namespace veyfrei0r {

namespace {

const char* const kPassing = "; frames pass through unchanged";

std::string Size(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

std::unique_ptr<Filter> Filter::Create(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return nullptr;
    std::unique_ptr<Filter> filter(new Filter(width, height));
    // False means the size is too large, the one failure that yields no filter; the others return
    // true without an instance.
    if (!filter->Start()) return nullptr;
    return filter;
}

// The hold taken here is given back in the destructor. Nothing is pending at first, so the plugin
// keeps its own defaults until the editor sets a value.
Filter::Filter(uint32_t w, uint32_t h) : width(w), height(h), plugin(SharedPlugin::Hold()) {
    for (const Frei0rParameter& p : plugin.Parameters()) values.push_back(p.defaultValue);
    pending.assign(values.size(), false);
}

bool Filter::Start() {
    if (!plugin.Usable()) return true;
    ContextBinding binding;
    if (!gl.Create(4, 1, false)) {
        SayOnce("no OpenGL 4.1 context (" + gl.Error() + ")" + kPassing);
        return true;
    }
    GLint maxTexture = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    // A frame has to fit both as a texture and as a viewport, so the smallest of the three limits
    // counts for either side.
    const GLint limit = std::min(maxTexture, std::min(maxViewport[0], maxViewport[1]));
    if (width > static_cast<uint32_t>(limit) || height > static_cast<uint32_t>(limit)) {
        gl.Destroy();
        return false;
    }
    if (input.Create(width, height, nullptr) && target.Create(width, height)) {
        // The call lock belongs to the shared plugin, so it keeps calls from different filters
        // apart; each filter's own mutex could not.
        std::lock_guard<std::mutex> lock(plugin.CallMutex());
        instance = std::make_unique<host::PluginInstance>(plugin.Library(), width, height);
        if (!instance->IsValid()) instance.reset();
    }
    if (!instance) {
        SayOnce("the plugin refused a " + Size(width, height) + " instance" + kPassing);
        // Released while the context is still current, since deleting GL objects needs it.
        input.Release();
        target.Release();
        gl.Destroy();
        return true;
    }
    frame.Resize(width, height);
    return true;
}

Filter::~Filter() {
    // A filter that never got a context, or gave it up in Start, has no GL objects left to delete
    // and goes straight to dropping its hold.
    if (gl.Context() != EGL_NO_CONTEXT) {
        ContextBinding binding;
        if (gl.MakeCurrent()) {
            std::lock_guard<std::mutex> lock(plugin.CallMutex());
            instance.reset();
            input.Release();
            target.Release();
        } else {
            // No GL call may run without the context; the context's
            // destruction takes the objects with it.
            instance.release();
        }
        gl.Destroy();
    }
    SharedPlugin::Drop();
}

void Filter::SetParameter(int index, double value) {
    // The size can be read before locking because the vector never changes length after
    // construction. NaN is refused here because clamping would not reject it.
    if (index < 0 || static_cast<size_t>(index) >= values.size() || std::isnan(value)) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Stores the normalised value, so GetParameter returns the clamped or snapped one rather than
    // the editor's raw number.
    values[index] = plugin.Parameters()[index].Normalise(value);
    pending[index] = true;
}

std::optional<double> Filter::GetParameter(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    return values[index];
}

// Callers hold both locks, have an instance and have made the context current. Clearing the flag
// means an unchanged value is not sent again with the next frame.
void Filter::SendParameters() {
    const std::vector<Frei0rParameter>& table = plugin.Parameters();
    for (size_t i = 0; i < values.size(); ++i) {
        if (!pending[i]) continue;
        instance->SetParameter(table[i].index, table[i].ToPlugin(values[i]));
        pending[i] = false;
    }
}

// Takes no lock, so Update can call it while holding the mutex; it reads nothing but the fixed
// size. The cast comes first because 32768 x 32768 x 4 would wrap to 0 in 32 bits. memmove allows
// the buffers to overlap.
void Filter::PassThrough(const uint32_t* in, uint32_t* out) const {
    if (in != out) std::memmove(out, in, static_cast<size_t>(width) * height * 4);
}

void Filter::Update(double seconds, const uint32_t* in, uint32_t* out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!instance) return PassThrough(in, out);
    const Clock::time_point start = Clock::now();
    ContextBinding binding;
    if (!gl.MakeCurrent()) {
        SayOnce("cannot make the GL context current on an editor thread" + std::string(kPassing));
        return PassThrough(in, out);
    }
    render::PremultiplyFlip(reinterpret_cast<const uint8_t*>(in), static_cast<ptrdiff_t>(width) * 4, frame);
    input.Upload(frame.rgba.data());
    const Clock::time_point pluginStart = Clock::now();
    FFResult result;
    {
        // Parameters, time and processing stay under one lock, so another filter's calls cannot
        // come between them.
        std::lock_guard<std::mutex> calls(plugin.CallMutex());
        SendParameters();
        instance->SetTime(seconds);
        result = instance->Process(&input, target);
    }
    // The read-back waits for the plugin's GPU work anyway; finishing here
    // charges that work to the plugin, not to the bridge.
    glFinish();
    times.plugin = Since(pluginStart);
    // Reports the first violation and clears the list, so it does not grow from frame to frame.
    if (!instance->Violations().empty()) {
        SayOnce("host contract: " + instance->Violations().front());
        instance->ClearViolations();
    }
    if (result != FF_SUCCESS) {
        SayOnce("the plugin failed a frame; such frames pass through unchanged");
        return PassThrough(in, out);
    }
    frame.rgba = target.ReadBack();
    render::UnpremultiplyFlip(frame, reinterpret_cast<uint8_t*>(out));
    times.total = Since(start);
}

Filter::FrameTimes Filter::LastFrameTimes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return times;
}

// Sends waiting values first, so the answer reflects them; the next Update then has no need to
// repeat them.
std::optional<float> Filter::PluginParameter(uint32_t pluginIndex) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!instance) return std::nullopt;
    ContextBinding binding;
    if (!gl.MakeCurrent()) return std::nullopt;
    std::lock_guard<std::mutex> calls(plugin.CallMutex());
    SendParameters();
    return instance->GetParameter(pluginIndex);
}

}  // namespace veyfrei0r

/*
 * Loads and checks a plugin, then drives instances of it frame by frame, reporting failures as
 * RenderError. PluginHost owns the library, the GL context and the parameter table; EffectRun
 * keeps a reference to it, so the host must outlive its runs. The table is read through the first
 * run's instance, so Table() may be called only once a run has been constructed. For each frame,
 * Process uploads the input, sets time and beat and renders into the target, from which ReadResult
 * then copies.
 */
#include "tools/render/PluginHost.h"

#include <GL/glew.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "tools/render/RenderError.h"

namespace render {

void SetDemoClock(bool on) {
    if (on) setenv("FX_DEMO_CLOCK", "1", 1);
    else unsetenv("FX_DEMO_CLOCK");
}

double BarPhase(double seconds, double bpm) {
    // At 120 bpm, 3 seconds is 1.5 bars, so the phase is 0.5. Subtracting the floor also keeps
    // negative times in range: -0.25 bars gives 0.75.
    const double bars = seconds * bpm / 60.0 / 4.0;
    const double phase = bars - std::floor(bars);
    return phase < 0 ? 0 : phase;
}

PluginHost::PluginHost(const std::string& p) : path(p) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw RenderError("plugin " + path + ": no such file");
    if (S_ISDIR(info.st_mode)) throw RenderError("plugin " + path + " is a folder, not an FFGL plugin");
    if (!library.Open(path)) {
        std::string why = library.Error();
        // The message below already says "is not an FFGL plugin", so a reason starting with those
        // words is replaced to avoid saying it twice.
        if (why.rfind("not an FFGL plugin", 0) == 0) why = "it has no plugMain export";
        throw RenderError("plugin " + path + " is not an FFGL plugin (" + why + ")");
    }
    // Version and type are checked before Initialise, so a plugin of the wrong kind is refused
    // without being initialised.
    std::optional<host::PluginIdentity> id = library.Identity();
    if (!id) throw RenderError("plugin " + path + " is not an FFGL plugin (" + library.Error() + ")");
    if (id->apiMajor != 2)
        throw RenderError("plugin " + path + " speaks FFGL " + std::to_string(id->apiMajor) + "." +
                          std::to_string(id->apiMinor) + "; tavlin-render drives FFGL 2.x plugins");
    if (id->type != FF_EFFECT)
        throw RenderError("plugin " + path + " is not an effect (type " + std::to_string(id->type) +
                          "); tavlin-render drives effects with one input");
    name = id->name;
    if (library.Initialise() != FF_SUCCESS) throw RenderError("plugin " + path + " failed to initialise (code 34)");
    initialised = true;
    if (!gl.Create(4, 1, false)) throw RenderError("no OpenGL 4.1 context: " + gl.Error());
}

// The body runs while all members are alive; afterwards they are destroyed in reverse order, the
// library before the GL context.
PluginHost::~PluginHost() {
    if (initialised) library.Deinitialise();
}

void PluginHost::ReadTable(host::PluginInstance& instance) {
    // Later runs reuse the first table, so references to it stay valid. It is assigned last, so a
    // throw leaves it unset and the next call tries again.
    if (table) return;
    const uint32_t count = library.NumParameters();
    if (count == FF_FAIL) throw RenderError("plugin " + path + " refuses the parameter count (code 4)");
    std::vector<host::ParameterInfo> rows = library.Parameters(instance.Handle());
    if (rows.size() != count) throw RenderError("plugin " + path + ": " + library.Error());
    table = std::make_unique<ParameterTable>(std::move(rows));
}

EffectRun::EffectRun(PluginHost& h, uint32_t w, uint32_t ht) : host(h), width(w), height(ht) {
    if (!target.Create(w, ht))
        throw RenderError("cannot make a " + std::to_string(w) + "x" + std::to_string(ht) + " framebuffer");
    if (!input.Create(w, ht, nullptr))
        throw RenderError("cannot make a " + std::to_string(w) + "x" + std::to_string(ht) + " input texture");
    instance = std::make_unique<host::PluginInstance>(host.Library(), w, ht);
    if (!instance->IsValid())
        throw RenderError("plugin " + host.Path() + " failed to instantiate at " + std::to_string(w) + "x" +
                          std::to_string(ht) + " (code 18)");
    host.ReadTable(*instance);
}

EffectRun::~EffectRun() {
    // Members are destroyed in reverse order of declaration, which would put the instance after
    // its input and target. The explicit reset makes it go first, while both still exist.
    instance.reset();
    target.Release();
    input.Release();
}

void EffectRun::Apply(const std::vector<ParameterSetting>& settings) {
    // Settings go in list order and stop at the first refusal; those before it have already been
    // applied.
    for (const ParameterSetting& s : settings)
        if (instance->SetParameter(s.index, s.value) != FF_SUCCESS)
            throw RenderError("plugin " + host.Path() + " refused " + s.name + "=" + s.shown + " (code 8)");
}

double EffectRun::Process(const Image& image, double hostSeconds, double bpm) {
    // No size is passed, so the image must have the run's width and height.
    input.Upload(image.rgba.data());
    instance->SetTime(hostSeconds);
    instance->SetBeatInfo(static_cast<float>(bpm), static_cast<float>(BarPhase(hostSeconds, bpm)));
    // Drains the upload and earlier GL work so it is not timed; the second glFinish waits for the
    // plugin's own GPU work.
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    const FFResult r = instance->Process(&input, target);
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counted before the check, so the first frame is reported as 1.
    ++frames;
    if (r != FF_SUCCESS)
        throw RenderError("plugin " + host.Path() + " failed to process frame " + std::to_string(frames) + " (code 17)");
    if (!instance->Violations().empty()) {
        // Only the first violation is kept; clearing the list stops it growing with each frame.
        if (contractProblem.empty()) contractProblem = instance->Violations().front();
        instance->ClearViolations();
    }
    return seconds;
}

void EffectRun::ReadResult(Image& out) {
    if (out.width != width || out.height != height) out.Resize(width, height);
    out.rgba = target.ReadBack();
}

}  // namespace render

// A small FFGL host for runs under emulation: it renders a few looks of an
// FFGL plugin on a moving keyed disc, as a live host drives a plugin, and
// writes the frames to one file; or it compares two such files.
//
//   look_host render PLUGIN OUT [FRAMES]   FRAMES per look (8 unless given)
//   look_host compare FRAMES REFERENCE
//
// The comparison passes a look when enough of its pixels are within 2/255 in
// every channel, and prints what differs: 99.9 % for a look without debris
// (another CPU's float code and another shader JIT round differently), 98 %
// for a debris look, as the reference suite allows, since debris pieces and
// their trails carry a rounding difference on from frame to frame.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FrameSet.h"
#include "RuntimeGL.h"
#include "ffgl/FFGLTypes.h"
#include "host/DiscFrame.h"

namespace {

using lookhost::Frame;

// Every surface, viewport and frame uses this one size: 64 * 36 = 2304 pixels, or 9216 bytes of
// RGBA. CompareFrames fails on sets of different sizes, so after a change here the reference
// frames have to be rendered again.
constexpr uint32_t kWidth = 64, kHeight = 36;

// rfind with position 0 can match only at the start, so this is a prefix test. With 8 frames a
// look has 18432 pixels: 99.9 % lets 18 of them lie beyond 2/255, 98 % lets 368.
double RequiredShare(const std::string& look) { return look.rfind("debris_", 0) == 0 ? 0.98 : 0.999; }

// One run of the plugin under a fixed set of parameters. The name is stored in each Frame and also
// picks the threshold in RequiredShare, so the prefix "debris_" has a meaning. An empty list
// leaves the parameters as the plugin sets them itself.
struct Look {
    const char* name;
    std::vector<std::pair<const char*, float>> params;  // option values are label indices
};

// Material options: 3 Solid, 7 Gas Fire.
const std::vector<Look> kLooks = {
    {"default", {}},
    {"debris_solid", {{"Material", 3.0f}, {"Debris", 1.0f}}},
    {"debris_gas_fire", {{"Material", 7.0f}, {"Debris", 1.0f}}},
    {"studio_relief", {{"Scope", 0.0f}, {"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}},
};

void LogToStderr(char* text) { std::fprintf(stderr, "plugin: %s\n", text); }

// The loaded plugin library and its one entry point. Open has to succeed before Call, Symbol or
// FindParameter is used; Close is an explicit call, made once the last instance is gone, because
// instances run code from the library.
class Plugin {
public:
    bool Open(const std::string& path) {
        // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of
        // a frame; RTLD_LOCAL keeps the plugin's symbols from resolving those of libraries loaded
        // later.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return Fail(dlerror());
        plugMain = reinterpret_cast<FFPlugMainFn>(dlsym(handle, "plugMain"));
        if (!plugMain) return Fail("no plugMain export");
        // The export is optional. It is set before the first plugMain call so that messages from
        // loading and initialising are printed too.
        if (auto setLog = reinterpret_cast<FFSetLogCallbackFn>(dlsym(handle, "SetLogCallback"))) setLog(LogToStderr);
        const FFMixed info = Call(FF_GET_INFO, FFMixedFromUInt(0));
        // A refusal comes back as FF_FAIL in the same union that otherwise holds the pointer, so
        // both null and that value have to be ruled out before the result counts as a pointer.
        if (!info.PointerValue || reinterpret_cast<uintptr_t>(info.PointerValue) == FF_FAIL)
            return Fail("no information record (code 0)");
        if (Call(FF_INITIALISE_V2, FFMixedFromUInt(0)).UIntValue != FF_SUCCESS) return Fail("initialise refused");
        return true;
    }
    void Close() {
        // A second Close, or one without a loaded library, does nothing. De-initialising comes
        // before dlclose since plugMain lies in the library being unloaded.
        if (!handle) return;
        Call(FF_DEINITIALISE, FFMixedFromUInt(0));
        dlclose(handle);
        handle = nullptr;
    }
    // The instance stays null for codes that concern the plugin as a whole, such as its
    // information record or its parameter names.
    FFMixed Call(uint32_t code, FFMixed input, void* instance = nullptr) const { return plugMain(code, input, instance); }
    // Null when the library has no such export; ExceptionIsCaughtInside uses that to tell whether
    // the loader's test hooks are there.
    void* Symbol(const char* name) const { return dlsym(handle, name); }
    // The index of the parameter named so, through codes 4 and 5.
    bool FindParameter(const std::string& name, uint32_t& index) const {
        // The names are compared whole and in order, and the first match wins. On false, index
        // holds no usable parameter number.
        const uint32_t count = Call(FF_GET_NUM_PARAMETERS, FFMixedFromUInt(0)).UIntValue;
        // FF_FAIL is a huge unsigned number, so without the test for it a refused count would
        // start a near endless search.
        for (index = 0; count != FF_FAIL && index < count; ++index) {
            const FFMixed r = Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(index));
            if (r.PointerValue && name == static_cast<const char*>(r.PointerValue)) return true;
        }
        return false;
    }
    const std::string& Error() const { return error; }

private:
    bool Fail(const std::string& what) {
        error = what;
        return false;
    }
    void* handle = nullptr;
    FFPlugMainFn plugMain = nullptr;
    std::string error;
};

// A disc that swings across the frame and bobs, fast enough to throw debris.
std::vector<uint8_t> Subject(int frame) {
    // The x range is scaled by the aspect, 64 / 36 = 1.78, and the position depends on the frame
    // number alone, so every run gets the same input. Frame 0 has cx 0.89 and cy 0.48; at frame 7,
    // the last of the default 8, sin(1.61) is almost 1 and cx reaches 1.46, the far end of the
    // swing.
    const double aspect = static_cast<double>(kWidth) / kHeight;
    const double cx = 0.5 * aspect + 0.32 * aspect * std::sin(0.23 * frame);
    const double cy = 0.48 + 0.12 * std::sin(0.41 * frame);
    return host::DiscFrame(kWidth, kHeight, cx, cy, 0.27);
}

// The textures and framebuffer of one look's run; released with it.
class Surfaces {
public:
    // Needs a current GL context, as does the destructor, and keeps a reference to the function
    // table, which therefore has to outlive the object.
    explicit Surfaces(const lookhost::GL& gl) : gl(gl) {
        gl.GenTextures(2, textures);
        for (GLuint t : textures) {
            gl.BindTexture(GL_TEXTURE_2D, t);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // The default minifying filter expects mipmaps, and with level 0 alone the texture
            // would be incomplete and could not be sampled properly.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
        // A constructor has no result to return, so the outcome is kept for RenderLook to ask
        // through Complete before it draws.
        complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~Surfaces() {
        gl.DeleteFramebuffers(1, &framebuffer);
        gl.DeleteTextures(2, textures);
    }
    Surfaces(const Surfaces&) = delete;
    Surfaces& operator=(const Surfaces&) = delete;

    bool Complete() const { return complete; }
    GLuint Input() const { return textures[0]; }
    GLuint Framebuffer() const { return framebuffer; }

private:
    const lookhost::GL& gl;
    GLuint textures[2] = {0, 0};  // the input, the target
    GLuint framebuffer = 0;
    bool complete = false;
};

// Runs one look from instantiation to de-instantiation in a fresh instance, so no trails or
// settings carry over from the look before. Frames are appended to out as they are read back, and
// those already there stay when a later step fails.
bool RenderLook(const Plugin& plugin, const lookhost::GL& gl, const Look& look, int frames, std::vector<Frame>& out,
                std::string& error) {
    FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    const FFMixed created = plugin.Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport));
    void* instance = created.PointerValue;
    if (!instance || reinterpret_cast<uintptr_t>(instance) == FF_FAIL) {
        error = "instantiate refused";
        return false;
    }
    // From here on failures are only noted, not returned, so that control still reaches the
    // de-instantiation at the end.
    bool ok = true;
    auto fail = [&](const std::string& what) {
        error = what;
        ok = false;
    };
    for (const auto& p : look.params) {
        SetParameterStruct s{};
        // An unknown name leaves ParameterNumber without a valid index; the test of ok below keeps
        // it from being sent.
        if (!plugin.FindParameter(p.first, s.ParameterNumber)) fail(std::string("no parameter ") + p.first);
        s.NewParameterValue = FFMixedFromFloat(p.second);
        if (ok && plugin.Call(FF_SET_PARAMETER, FFMixedFromPointer(&s), instance).UIntValue != FF_SUCCESS)
            fail(std::string("parameter ") + p.first + " refused");
    }
    {
        // The block ends the life of the textures and the framebuffer before the instance is
        // de-instantiated.
        Surfaces surfaces(gl);
        if (!surfaces.Complete()) fail("the target framebuffer is incomplete");
        // The size is given twice, as the image's and as the texture's own; being equal, they tell
        // the plugin that the image fills the texture without padding.
        FFGLTextureStruct input{kWidth, kHeight, kWidth, kHeight, surfaces.Input()};
        FFGLTextureStruct* inputs[1] = {&input};
        for (int f = 0; ok && f < frames; ++f) {
            const std::vector<uint8_t> subject = Subject(f);
            gl.BindTexture(GL_TEXTURE_2D, surfaces.Input());
            // Pixel store state belongs to the context, which the plugin shares, so it is set
            // again for each frame; 1 means rows without padding.
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, subject.data());
            gl.BindTexture(GL_TEXTURE_2D, 0);

            // The host runs at a nominal 30 frames a second, whatever the real speed. At 120 beats
            // a minute a bar of four beats lasts two seconds, hence the factor 0.5: frame 45 is at
            // 1.5 s and bar phase 0.75, and frame 60 starts again at 0.
            double seconds = f / 30.0;
            SetBeatinfoStruct beat{120.0f, static_cast<float>(std::fmod(seconds * 0.5, 1.0))};
            if (plugin.Call(FF_SET_TIME, FFMixedFromPointer(&seconds), instance).UIntValue != FF_SUCCESS ||
                plugin.Call(FF_SET_BEAT_INFO, FFMixedFromPointer(&beat), instance).UIntValue != FF_SUCCESS) {
                // Leaves before anything is drawn, so no frame is recorded; a refusal by
                // FF_PROCESS_OPENGL below still records what the target holds.
                fail("time or beat refused at frame " + std::to_string(f));
                break;
            }
            // The target is bound and cleared to transparent black for each frame, or the previous
            // picture would show through wherever the plugin draws nothing or blends.
            gl.BindFramebuffer(GL_FRAMEBUFFER, surfaces.Framebuffer());
            gl.Viewport(0, 0, kWidth, kHeight);
            gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            ProcessOpenGLStruct record{1, inputs, surfaces.Framebuffer()};
            if (plugin.Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&record), instance).UIntValue != FF_SUCCESS)
                fail("frame " + std::to_string(f) + " refused");
            // The plugin may have left another framebuffer bound, and ReadPixels reads from the
            // bound one.
            gl.BindFramebuffer(GL_FRAMEBUFFER, surfaces.Framebuffer());
            Frame frame{look.name, f, kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 4)};
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            // GL keeps an error until it is asked for, so this one check also catches errors
            // raised inside the plugin during the frame.
            if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) fail("GL error " + std::to_string(e));
            out.push_back(std::move(frame));
        }
    }
    // The call stands before the test of ok on purpose: the other way round, a failed look would
    // never release its instance. The test keeps an earlier error from being replaced.
    if (plugin.Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), instance).UIntValue != FF_SUCCESS && ok)
        fail("de-instantiate refused");
    return ok;
}

// With the Mach-O loader's test hooks (VeyTavlinMac.so): an allocation made
// to fail inside plugMain must come back as a refused instance, an exception
// thrown and caught within the slice, its frames unwound by the rules the
// loader registered. False, with the reason, when it does not.
bool ExceptionIsCaughtInside(const Plugin& plugin, std::string& error) {
    auto failNextAllocation = reinterpret_cast<void (*)()>(plugin.Symbol("VeyTavlinMac_FailNextAllocation"));
    auto exceptionsRaised = reinterpret_cast<unsigned (*)()>(plugin.Symbol("VeyTavlinMac_ExceptionsRaised"));
    // A plugin loaded without the hooks has nothing to test here, which counts as success.
    if (!failNextAllocation || !exceptionsRaised) return true;
    // Only the difference matters, as exceptions may have been raised earlier, for example during
    // Open.
    const unsigned before = exceptionsRaised();
    failNextAllocation();
    FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    const FFMixed created = plugin.Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport));
    // A refused instance alone proves little, since the plugin could refuse without throwing; the
    // count below has to have grown by exactly one as well.
    if (created.PointerValue && reinterpret_cast<uintptr_t>(created.PointerValue) != FF_FAIL) {
        plugin.Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), created.PointerValue);
        error = "an instance despite the failed allocation";
        return false;
    }
    if (exceptionsRaised() != before + 1) {
        error = "the failed allocation raised no exception in the slice";
        return false;
    }
    return true;
}

// A run whose every pixel is one colour drew nothing of the look.
bool DrewSomething(const std::vector<Frame>& frames, size_t first) {
    // Byte b is compared with the same channel, b % 4, of the first pixel of the look's first
    // frame. Frames of one colour each still count as drawn when those colours differ from frame
    // to frame. No frames at all gives false.
    for (size_t i = first; i < frames.size(); ++i)
        for (size_t b = 4; b < frames[i].rgba.size(); ++b)
            if (frames[i].rgba[b] != frames[first].rgba[b % 4]) return true;
    return false;
}

// The context is created before the plugin is opened and, being declared first, is destroyed last.
// A failed look is counted and the next one still runs; the file is written in either case, and
// the count decides the exit code.
int Render(const std::string& pluginPath, const std::string& outPath, int frames) {
    // The effect's clock follows the host's time, so runs repeat exactly.
    setenv("FX_DEMO_CLOCK", "1", 1);
    lookhost::RuntimeGL context;
    if (!context.Create(4, 1)) {
        std::fprintf(stderr, "no GL context: %s\n", context.Error().c_str());
        return 1;
    }
    std::fprintf(stderr, "GL %s on %s\n", reinterpret_cast<const char*>(context.gl().GetString(GL_VERSION)),
                 reinterpret_cast<const char*>(context.gl().GetString(GL_RENDERER)));
    Plugin plugin;
    const auto start = std::chrono::steady_clock::now();
    if (!plugin.Open(pluginPath)) {
        std::fprintf(stderr, "%s: %s\n", pluginPath.c_str(), plugin.Error().c_str());
        return 1;
    }
    std::vector<Frame> out;
    int failed = 0;
    if (std::string error; !ExceptionIsCaughtInside(plugin, error)) {
        std::fprintf(stderr, "exception inside plugMain: %s\n", error.c_str());
        ++failed;
    } else if (plugin.Symbol("VeyTavlinMac_ExceptionsRaised")) {
        std::fprintf(stderr, "exception inside plugMain: thrown and caught in the slice\n");
    }
    for (const Look& look : kLooks) {
        const auto lookStart = std::chrono::steady_clock::now();
        // All looks share one vector; this marks where the frames of the current one begin, for
        // DrewSomething.
        const size_t first = out.size();
        std::string error;
        if (!RenderLook(plugin, context.gl(), look, frames, out, error)) {
            std::fprintf(stderr, "%s: %s\n", look.name, error.c_str());
            ++failed;
        } else if (!DrewSomething(out, first)) {
            std::fprintf(stderr, "%s: every frame is one colour\n", look.name);
            ++failed;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - lookStart;
        std::fprintf(stderr, "%s: %d frames in %.1f s\n", look.name, frames, took.count());
    }
    plugin.Close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "rendered in %.1f s (loading included)\n", took.count());
    if (!lookhost::WriteFrames(outPath, out)) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    return failed ? 1 : 0;
}

// The steps stop at the first failure, whose text is in error. If all succeed but there is no
// look, error is empty and "no frames" is printed, so two empty files do not pass.
int Compare(const std::string& framesPath, const std::string& referencePath) {
    std::vector<Frame> frames, reference;
    std::vector<lookhost::LookDifference> looks;
    std::string error;
    if (!lookhost::ReadFrames(framesPath, frames, error) || !lookhost::ReadFrames(referencePath, reference, error) ||
        !lookhost::CompareFrames(frames, reference, looks, error) || looks.empty()) {
        std::fprintf(stderr, "cannot compare: %s\n", error.empty() ? "no frames" : error.c_str());
        return 1;
    }
    int passed = 0, failed = 0;
    for (const lookhost::LookDifference& d : looks) {
        // Only pixels beyond 2/255 count against a look, so it can pass and still list many
        // differing pixels. A look without pixels has a share of 0 and fails.
        const bool ok = d.ShareWithinTwo() >= RequiredShare(d.look);
        (ok ? passed : failed)++;
        std::printf("%s %s: %zu of %zu pixels differ (largest %d/255), %.3f %% within 2/255 (%.1f %% required)\n",
                    ok ? "ok  " : "FAIL", d.look.c_str(), d.differing, d.pixels, d.largest, 100.0 * d.ShareWithinTwo(),
                    100.0 * RequiredShare(d.look));
        if (d.differing) {
            std::printf("       differing pixels frame by frame:");
            for (size_t n : d.differingPerFrame) std::printf(" %zu", n);
            std::printf("\n");
        }
        for (const std::string& s : d.samples) std::printf("       %s\n", s.c_str());
    }
    std::printf("looks: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

}  // namespace

// Exits with 0 when all went well, 1 when a run or comparison failed and 2 for a wrong command
// line. atoi turns text that is no number into 0, which ends at the usage line like a negative
// count.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "render" && (argc == 4 || argc == 5)) {
        const int frames = argc == 5 ? std::atoi(argv[4]) : 8;
        if (frames > 0) return Render(argv[2], argv[3], frames);
    }
    if (mode == "compare" && argc == 4) return Compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s render PLUGIN OUT [FRAMES] | compare FRAMES REFERENCE\n", argv[0]);
    return 2;
}

// libFuzzer target: a host that sends plugMain whatever its input bytes say.
// The bytes decode into a sequence of calls — any function code, instance
// handles that are live, stale, foreign or null, parameter indices, raw float
// and double bit patterns, and records whose contents are arbitrary but whose
// pointers always lead to host-owned memory (or are null) — run on a real
// headless context with the plugin linked in process.
//
// Aborts (so libFuzzer reports the input) when:
//  - any call leaves a GL error or changes the host's GL state (the checks
//    a debug host makes around every call); about every other GL call the
//    host has left its own state around it (LeftoverState), which must come
//    back as it was left;
//  - after every instance the input made is released, a GL object of the
//    plugin is left on the context or one that must survive is gone;
//  - AddressSanitizer or UndefinedBehaviorSanitizer find anything.
//
// One instance made at start-up stays alive for the whole run and has drawn
// on every pass path, so the programs it holds stay in the plugin's cache and
// an input's instantiation does not recompile them; it is never handed to the
// decoded calls.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "host/GLContract.h"
#include "host/GLObjectCensus.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/LeftoverState.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

extern "C" FFMixed plugMain(uint32_t, FFMixed, void*);
extern "C" void SetLogCallback(FFLogCallback);

namespace {

constexpr size_t kMaxLive = 3;     // instances an input may hold at once
constexpr int kMaxFrames = 4;      // process calls per input that reach a live instance
constexpr int kMaxCalls = 96;      // decoded calls per input
constexpr uint32_t kParameters = 27;

[[noreturn]] void Finding(const std::string& what, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "PlugMainFuzzer: %s\n", what.c_str());
    for (const std::string& l : lines) std::fprintf(stderr, "  %s\n", l.c_str());
    std::fflush(stderr);
    std::abort();
}

void HostLog(char*) {}

// Everything the host owns for the whole run.
struct Host {
    host::HeadlessGL gl;
    host::PluginLibrary library;
    host::InputTexture inputs[2];
    host::RenderTarget targets[2];
    host::LeftoverState leftover;
    uint32_t calls = 0;
    GLuint deletedTexture = 0;
    void* anchor = nullptr;
    // Names alive after start-up (the host's and the anchor's), per kind.
    std::vector<std::vector<GLuint>> baseline;
    // Foreign memory with plausible contents, handed over as a handle.
    alignas(64) unsigned char foreign[512];
};

Host* g_host = nullptr;

FFMixed U(uint32_t v) { return FFMixedFromUInt(v); }
FFMixed P(const void* p) { return FFMixedFromPointer(p); }

bool IsGLCode(uint32_t code) {
    return code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL;
}

// PLUGMAIN_FUZZER_TRACE set: every call on standard error, to read what an
// input does when it is run on its own.
const bool g_trace = std::getenv("PLUGMAIN_FUZZER_TRACE") != nullptr;

// One checked call: the state and errors around it must be the host's,
// whether it left the default state or its own (`leftover`).
FFMixed Checked(uint32_t code, FFMixed input, void* instance, const host::LeftoverState* leftover = nullptr) {
    host::GLContractChecker checker;
    checker.SetHostLeavesState(leftover != nullptr);
    if (leftover) leftover->Apply();
    checker.Begin(host::FunctionLabel(code), IsGLCode(code));
    const auto start = std::chrono::steady_clock::now();
    const FFMixed r = plugMain(code, input, instance);
    if (g_trace) glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    checker.End();
    if (leftover) leftover->Reset();
    if (g_trace)
        std::fprintf(stderr, "%-28s input %#18llx instance %14p -> %#llx (%.1f ms)\n", host::FunctionLabel(code).c_str(),
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(input.PointerValue)), instance,
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r.PointerValue)), ms);
    if (!checker.HostProblems().empty()) Finding("GL state or errors left before a call", checker.HostProblems());
    if (!checker.Violations().empty()) Finding("the host's GL contract was broken", checker.Violations());
    return r;
}

void FailIfWrong(bool ok, const std::string& what) {
    if (!ok) Finding(what, {});
}

void Anchor(Host& h) {
    FFGLViewportStruct vp{0, 0, 64, 2};
    const FFMixed r = Checked(FF_INSTANTIATE_GL, P(&vp), nullptr);
    FailIfWrong(!host::IsNullOrFail(r), "the anchor instance could not be made");
    h.anchor = r.PointerValue;
    // Frames on the lazily compiled paths: the half-size blit, the motion
    // reveal and the debris programs.
    const std::vector<std::vector<std::pair<const char*, float>>> settings = {
        {{"Render_Scale", 3.0f}},
        {{"Render_Scale", 1.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}},
        {{"Motion_Mode", 0.0f}, {"Material", 9.0f}, {"Debris", 1.0f}},
    };
    h.targets[0].Bind();
    FFGLTextureStruct* list[1] = {h.inputs[0].Record()};
    ProcessOpenGLStruct record{1, list, h.targets[0].Framebuffer()};
    double t = 1.0;
    for (const auto& s : settings) {
        for (const auto& [name, value] : s) {
            const std::optional<uint32_t> index = h.library.FindParameter(name);
            FailIfWrong(index.has_value(), std::string("no parameter ") + name);
            SetParameterStruct sp{};
            sp.ParameterNumber = *index;
            sp.NewParameterValue = FFMixedFromFloat(value);
            FailIfWrong(Checked(FF_SET_PARAMETER, P(&sp), h.anchor).UIntValue == FF_SUCCESS, "anchor parameter");
        }
        for (int i = 0; i < 2; ++i) {
            t += 1.0 / 60.0;
            Checked(FF_SET_TIME, P(&t), h.anchor);
            FailIfWrong(Checked(FF_PROCESS_OPENGL, P(&record), h.anchor).UIntValue == FF_SUCCESS, "anchor frame");
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 0, 0);
}

Host* SetUpHost() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto* h = new Host();
    if (!h->gl.Create(4, 5)) {
        std::fprintf(stderr, "PlugMainFuzzer: no headless GL context: %s\n", h->gl.Error().c_str());
        std::exit(1);
    }
    host::GLDebugLog::Install();
    h->library.Attach(&plugMain, &SetLogCallback, "in-process VeyTavlin");
    std::memset(h->foreign, 0xAB, sizeof h->foreign);

    std::vector<uint8_t> image(16 * 8 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    // A texture larger than its image, as many hosts allocate, and an exact one.
    if (!h->inputs[0].Create(16, 8, image.data(), 32, 16) || !h->inputs[1].Create(8, 4, image.data()) ||
        !h->targets[0].Create(32, 16) || !h->targets[1].Create(8, 8)) {
        std::fprintf(stderr, "PlugMainFuzzer: cannot make the host's textures\n");
        std::exit(1);
    }
    if (!h->leftover.Create()) {
        std::fprintf(stderr, "PlugMainFuzzer: cannot make the host's leftover state\n");
        std::exit(1);
    }
    glGenTextures(1, &h->deletedTexture);
    glBindTexture(GL_TEXTURE_2D, h->deletedTexture);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &h->deletedTexture);

    Anchor(*h);
    for (size_t k = 0; k < host::kGLObjectKinds; ++k) {
        const host::GLObjectKind kind = host::GLObjectKindAt(k);
        h->baseline.push_back(host::LiveGLNames(kind, 1, host::NextGLName(kind)));
    }
    return h;
}

// ---------------------------------------------------------------------------
// Decoding.

class Session {
public:
    Session(Host& host, FuzzedDataProvider& data) : h(host), in(data) {}

    void Run();

private:
    void* PickHandle();
    uint32_t PickIndex() {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, kParameters + 2) : in.ConsumeIntegral<uint32_t>();
    }
    uint32_t FloatBits();
    double Seconds();
    FFGLViewportStruct Viewport();
    FFGLTextureStruct TextureRecord();
    // A pointer input for a record-carrying code: the record, null, a low
    // address or a misaligned copy of it.
    template <typename T>
    FFMixed RecordPointer(T& record);

    FFMixed Call(uint32_t code, FFMixed input, void* instance);
    void Instantiate();
    void Process();
    void RawCall();
    void Forget(void* handle);
    bool IsLive(const void* handle) const {
        for (void* l : live)
            if (l == handle) return true;
        return false;
    }

    Host& h;
    FuzzedDataProvider& in;
    std::vector<void*> live;
    std::vector<void*> stale;
    int frames = 0;
    alignas(16) unsigned char scratch[64 + 1];
};

void* Session::PickHandle() {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            return nullptr;
        case 1:
            return stale.empty() ? nullptr : stale[in.ConsumeIntegralInRange<size_t>(0, stale.size() - 1)];
        case 2:
            return h.foreign;
        case 3:
            return reinterpret_cast<void*>(static_cast<uintptr_t>(in.ConsumeIntegralInRange<uint32_t>(1, 0xFFFF)));
        case 4:
            return live.empty() ? nullptr : static_cast<unsigned char*>(live[0]) + 1;
        default:
            return live.empty() ? nullptr : live[in.ConsumeIntegralInRange<size_t>(0, live.size() - 1)];
    }
}

uint32_t Session::FloatBits() {
    static const float kInteresting[] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         -1.0f,
                                         0.5f,
                                         2.0f,
                                         3.0f,
                                         9.0f,
                                         11.0f,
                                         12.0f,
                                         360.0f,
                                         1e-3f,
                                         1e30f,
                                         -1e30f,
                                         std::numeric_limits<float>::max(),
                                         std::numeric_limits<float>::lowest(),
                                         std::numeric_limits<float>::denorm_min(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN(),
                                         2147483648.0f,
                                         -2147483904.0f};
    if (in.ConsumeBool()) return in.ConsumeIntegral<uint32_t>();
    return FFMixedFromFloat(kInteresting[in.ConsumeIntegralInRange<size_t>(0, std::size(kInteresting) - 1)]).UIntValue;
}

double Session::Seconds() {
    static const double kInteresting[] = {0.0,  1.0 / 60.0, 4095.99, 4096.01, -5.0, 1e300, -1e300,
                                          1e-300, std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};
    if (in.ConsumeBool()) {
        const uint64_t bits = in.ConsumeIntegral<uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return kInteresting[in.ConsumeIntegralInRange<size_t>(0, std::size(kInteresting) - 1)];
}

FFGLViewportStruct Session::Viewport() {
    // The analysis fields are 480 texels wide and as tall as the announced
    // aspect asks: wide viewports keep them at 16 to 20 rows and the frames
    // fast. The edge values reach the degenerate sizes (zero, the largest
    // numbers) with fields of at most 960 rows.
    static const uint32_t kEdges[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    FFGLViewportStruct vp{};
    vp.x = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 8) : in.ConsumeIntegral<uint32_t>();
    vp.y = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 8) : in.ConsumeIntegral<uint32_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            vp.width = kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
            vp.height = in.ConsumeIntegralInRange<uint32_t>(0, 2);
            break;
        case 1:
            vp.width = in.ConsumeIntegralInRange<uint32_t>(32, 64);
            vp.height = kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
            break;
        default:
            vp.width = in.ConsumeIntegralInRange<uint32_t>(48, 64);
            vp.height = in.ConsumeIntegralInRange<uint32_t>(1, 2);
            break;
    }
    return vp;
}

FFGLTextureStruct Session::TextureRecord() {
    FFGLTextureStruct t{};
    const host::InputTexture& source = h.inputs[in.ConsumeIntegralInRange<int>(0, 1)];
    t = source.Description();
    if (in.ConsumeBool()) {
        // Sizes as a confused host reports them: small ones, and ones no GL
        // texture can have. Sizes in between are real allocations of up to a
        // gigabyte that a host would only claim for a texture it has.
        static const uint32_t kHuge[] = {16385u, 32767u, 32768u, 32769u, 65536u, 0x7FFFFFFFu, 0x80000000u,
                                         0xFFFFFFFFu};
        auto size = [this]() -> uint32_t {
            return in.ConsumeIntegralInRange<int>(0, 5) ? in.ConsumeIntegralInRange<uint32_t>(0, 40)
                                                        : kHuge[in.ConsumeIntegralInRange<size_t>(0, std::size(kHuge) - 1)];
        };
        t.Width = size();
        t.Height = size();
        t.HardwareWidth = size();
        t.HardwareHeight = size();
    }
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            t.Handle = 0;
            break;
        case 1:
            t.Handle = h.deletedTexture;  // a clip the host has just released
            break;
        case 2:
            t.Handle = in.ConsumeIntegral<uint32_t>();
            break;
        default:
            break;  // the host's real texture
    }
    return t;
}

template <typename T>
FFMixed Session::RecordPointer(T& record) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
            return P(nullptr);
        case 1:
            return P(reinterpret_cast<void*>(static_cast<uintptr_t>(in.ConsumeIntegralInRange<uint32_t>(1, 0xFFFF))));
        case 2:
            // The same bytes one past an aligned address.
            static_assert(sizeof(T) <= 64, "scratch holds every record");
            std::memcpy(scratch + 1, &record, sizeof(T));
            return P(scratch + 1);
        default:
            return P(&record);
    }
}

void Session::Forget(void* handle) {
    for (size_t i = 0; i < live.size(); ++i) {
        if (live[i] != handle) continue;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        if (stale.size() < 8) stale.push_back(handle);
        return;
    }
}

FFMixed Session::Call(uint32_t code, FFMixed input, void* instance) {
    // Which calls find the host's own state is fixed by their place in the
    // run, not by the input's bytes, so the seeds keep decoding as they were.
    const bool leave = IsGLCode(code) && ((++h.calls * 2654435761u) >> 31) != 0;
    const FFMixed r = Checked(code, input, instance, leave ? &h.leftover : nullptr);
    const uintptr_t word = reinterpret_cast<uintptr_t>(r.PointerValue);
    if (code == FF_INSTANTIATE_GL && !host::IsNullOrFail(r)) {
        if (IsLive(r.PointerValue)) Finding("instantiation answered a handle that is already live", {});
        live.push_back(r.PointerValue);
    } else if (code == FF_DEINSTANTIATE_GL && word == FF_SUCCESS) {
        if (!IsLive(instance)) Finding("de-instantiation succeeded for a handle the host does not hold", {});
        Forget(instance);
    }
    // A text answer must be readable up to its terminator.
    if ((code == FF_GET_PARAMETER_NAME || code == FF_GET_PARAMETER_DISPLAY || code == FF_GET_PARAMETER_DISPLAY_NAME ||
         code == FF_GET_PARAMETER_ELEMENT_NAME) &&
        !host::IsNullOrFail(r)) {
        volatile size_t n = std::strlen(static_cast<const char*>(r.PointerValue));
        (void)n;
    }
    if (code == FF_GET_INFO && !host::IsNullOrFail(r)) {
        PluginInfoStruct copy;
        std::memcpy(&copy, r.PointerValue, sizeof copy);
    }
    if (code == FF_GET_EXTENDED_INFO && !host::IsNullOrFail(r)) {
        const auto* ext = static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
        if (ext->Description) (void)std::strlen(ext->Description);
        if (ext->About) (void)std::strlen(ext->About);
    }
    return r;
}

void Session::Instantiate() {
    FFGLViewportStruct vp = Viewport();
    void* instance = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? PickHandle() : nullptr;
    if (live.size() >= kMaxLive) {
        // Keep the cost of an input bounded: release one first.
        void* oldest = live.front();
        Call(FF_DEINSTANTIATE_GL, U(0), oldest);
    }
    Call(FF_INSTANTIATE_GL, RecordPointer(vp), instance);
}

void Session::Process() {
    void* instance = PickHandle();
    const bool isLive = IsLive(instance);
    // Frames are the expensive part; past the budget only refusals are tried.
    if (isLive && frames >= kMaxFrames) instance = nullptr;

    FFGLTextureStruct records[2] = {TextureRecord(), TextureRecord()};
    FFGLTextureStruct* list[2] = {in.ConsumeIntegralInRange<int>(0, 7) ? &records[0] : nullptr,
                                  in.ConsumeBool() ? &records[1] : nullptr};
    ProcessOpenGLStruct record{};
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            record.numInputTextures = 0;
            break;
        case 1:
            record.numInputTextures = 2;
            break;
        case 2:
            record.numInputTextures = in.ConsumeIntegral<uint32_t>();
            break;
        default:
            record.numInputTextures = 1;
            break;
    }
    record.inputTextures = in.ConsumeIntegralInRange<int>(0, 7) ? list : nullptr;
    const host::RenderTarget& target = h.targets[in.ConsumeIntegralInRange<int>(0, 1)];
    record.HostFBO = in.ConsumeIntegralInRange<int>(0, 7) ? target.Framebuffer() : in.ConsumeIntegral<uint32_t>();

    // The host draws into its framebuffer with a viewport of its choice.
    target.Bind();
    const GLint x = in.ConsumeIntegralInRange<GLint>(0, 8), y = in.ConsumeIntegralInRange<GLint>(0, 8);
    const GLsizei w = in.ConsumeIntegralInRange<GLsizei>(0, 32), hgt = in.ConsumeIntegralInRange<GLsizei>(0, 32);
    glViewport(x, y, w, hgt);
    const FFMixed input = RecordPointer(record);
    if (reinterpret_cast<uintptr_t>(Call(FF_PROCESS_OPENGL, input, instance).PointerValue) == FF_SUCCESS) ++frames;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 0, 0);
}

void Session::RawCall() {
    // Any code at all, with an input that is never a pointer into nowhere:
    // the codes that take records get one of ours (or null, a low address, a
    // misaligned copy); every other code gets raw bits.
    static const uint32_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                      21, 22, 23, 24, 31, 34, 35, 36, 38, 41, 51, 60, 0x7FFFFFFF, 0xFFFFFFFF};
    const uint32_t code = in.ConsumeBool() ? kCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kCodes) - 1)]
                                           : in.ConsumeIntegral<uint32_t>();
    void* instance = PickHandle();
    switch (code) {
        case FF_SET_PARAMETER: {
            SetParameterStruct s{};
            s.ParameterNumber = PickIndex();
            s.NewParameterValue = U(FloatBits());
            Call(code, RecordPointer(s), instance);
            return;
        }
        case FF_SET_TIME: {
            double t = Seconds();
            Call(code, RecordPointer(t), instance);
            return;
        }
        case FF_SET_BEAT_INFO: {
            SetBeatinfoStruct b{};
            uint32_t bpm = FloatBits(), phase = FloatBits();
            std::memcpy(&b.bpm, &bpm, sizeof bpm);
            std::memcpy(&b.barPhase, &phase, sizeof phase);
            Call(code, RecordPointer(b), instance);
            return;
        }
        case FF_RESIZE: {
            FFGLViewportStruct vp = Viewport();
            Call(code, RecordPointer(vp), instance);
            return;
        }
        case FF_GET_RANGE: {
            GetRangeStruct r{};
            r.parameterNumber = PickIndex();
            Call(code, RecordPointer(r), instance);
            return;
        }
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            GetParameterElementNameStruct q{PickIndex(), in.ConsumeIntegralInRange<uint32_t>(0, 14)};
            if (in.ConsumeBool()) q.ElementNumber = in.ConsumeIntegral<uint32_t>();
            Call(code, RecordPointer(q), instance);
            return;
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            GetParameterElementValueStruct q{PickIndex(), in.ConsumeIntegralInRange<uint32_t>(0, 14)};
            if (in.ConsumeBool()) q.ElementNumber = in.ConsumeIntegral<uint32_t>();
            Call(code, RecordPointer(q), instance);
            return;
        }
        case FF_PROCESS_OPENGL:
            Process();
            return;
        case FF_INSTANTIATE_GL:
            Instantiate();
            return;
        case FF_GET_PLUGIN_CAPS:
            Call(code, U(in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 20) : in.ConsumeIntegral<uint32_t>()),
                 instance);
            return;
        default:
            Call(code, U(in.ConsumeBool() ? PickIndex() : in.ConsumeIntegral<uint32_t>()), instance);
            return;
    }
}

void Session::Run() {
    for (int calls = 0; calls < kMaxCalls && in.remaining_bytes() > 0; ++calls) {
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
            case 0:
            case 1:
                Instantiate();
                break;
            case 2: {
                void* instance = PickHandle();
                Call(FF_DEINSTANTIATE_GL, U(0), instance);
                break;
            }
            case 3:
            case 4:
                Process();
                break;
            case 5: {
                void* instance = PickHandle();
                SetParameterStruct s{};
                s.ParameterNumber = PickIndex();
                s.NewParameterValue = U(FloatBits());
                const FFMixed record = RecordPointer(s);
                Call(FF_SET_PARAMETER, record, instance);
                break;
            }
            case 6: {
                static const uint32_t kIndexCodes[] = {FF_GET_PARAMETER, FF_GET_PARAMETER_DISPLAY,
                                                       FF_GET_PARAMETER_DISPLAY_NAME, FF_GET_PARAMETER_NAME,
                                                       FF_GET_PARAMETER_DEFAULT, FF_GET_PARAMETER_TYPE,
                                                       FF_GET_NUM_PARAMETER_ELEMENTS, FF_GET_INPUT_STATUS};
                const uint32_t code = kIndexCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kIndexCodes) - 1)];
                void* instance = PickHandle();
                const uint32_t index = PickIndex();
                Call(code, U(index), instance);
                break;
            }
            case 7: {
                void* instance = PickHandle();
                double t = Seconds();
                const FFMixed record = RecordPointer(t);
                Call(FF_SET_TIME, record, instance);
                break;
            }
            case 8: {
                void* instance = PickHandle();
                FFGLViewportStruct vp = Viewport();
                const FFMixed record = RecordPointer(vp);
                Call(FF_RESIZE, record, instance);
                break;
            }
            case 9:
                SetLogCallback(in.ConsumeBool() ? &HostLog : nullptr);
                break;
            default:
                RawCall();
                break;
        }
    }

    // The host closes: every instance it still holds goes, as a host does.
    while (!live.empty()) {
        void* handle = live.back();
        const FFMixed r = Checked(FF_DEINSTANTIATE_GL, U(0), handle);
        if (reinterpret_cast<uintptr_t>(r.PointerValue) != FF_SUCCESS)
            Finding("a live instance refused de-instantiation", {});
        live.pop_back();
    }

    // Nothing of those instances may remain, and nothing the anchor or the
    // host holds may have gone.
    std::vector<std::string> problems;
    for (size_t k = 0; k < host::kGLObjectKinds; ++k) {
        const host::GLObjectKind kind = host::GLObjectKindAt(k);
        const std::vector<GLuint>& kept = h.baseline[k];
        for (GLuint name : kept)
            if (!host::IsGLObject(kind, name))
                problems.push_back(std::string(host::GLObjectKindName(kind)) + " " + std::to_string(name) +
                                   " of the host or the anchor instance is gone");
        const GLuint from = kept.empty() ? 1 : kept.back() + 1;
        for (GLuint name : host::LiveGLNames(kind, from, host::NextGLName(kind)))
            problems.push_back(std::string(host::GLObjectKindName(kind)) + " " + std::to_string(name) +
                               " is left after every instance was released");
    }
    if (!problems.empty()) Finding("GL objects leaked or lost", problems);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_host = SetUpHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Session session(*g_host, in);
    session.Run();
    return 0;
}

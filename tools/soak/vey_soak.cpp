// vey-soak: a long host session against an FFGL plugin. N instances live on
// one or two headless contexts; they are created and destroyed in a random
// but seeded order (a re-created instance may land on the other context),
// and each processes frames with random parameter, time, beat and size
// changes until the time is up. Every call is checked against the host's GL
// contract. At the end every instance is released and the GL objects alive
// on each context must be exactly those the host had before the run.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/DiscFrame.h"
#include "host/GLObjectCensus.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

#ifndef VEY_SOAK_DEFAULT_PLUGIN
#define VEY_SOAK_DEFAULT_PLUGIN "VeyTavlin.so"
#endif

namespace {

struct Options {
    int instances = 8;
    int contexts = 1;
    double seconds = 60.0;
    double warmUp = -1.0;  // negative: a fifth of the run, at most 60 s
    double idleEvery = 120.0;
    uint64_t seed = 1;
    uint32_t width = 64;
    uint32_t height = 36;
    double churn = 0.01;  // chance per frame that an instance is released
    std::string plugin = VEY_SOAK_DEFAULT_PLUGIN;
};

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: vey-soak [options]\n"
                 "  --instances N    live instances (default 8)\n"
                 "  --contexts 1|2   headless GL contexts (default 1)\n"
                 "  --seconds S      length of the run (default 60)\n"
                 "  --warm-up S      memory baseline time (default: a fifth of the run, at most 60)\n"
                 "  --idle-every S   after the warm-up, release every instance each S seconds to\n"
                 "                   sample memory with none live (default 120)\n"
                 "  --seed N         random sequence (default 1)\n"
                 "  --size WxH       host frame size (default 64x36)\n"
                 "  --churn P        chance per frame that an instance is released (default 0.01)\n"
                 "  --plugin FILE    the FFGL plugin (default: the built VeyTavlin.so)\n"
                 "Exits 0 when no GL error, state violation, failed call or leftover GL object was seen.\n");
}

bool ParseSize(const char* text, uint32_t& w, uint32_t& h) {
    unsigned a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text, "%ux%u%c", &a, &b, &tail) != 2 || a == 0 || b == 0 || a > 4096 || b > 4096) return false;
    w = a;
    h = b;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vey-soak: %s needs a value\n", arg.c_str());
            return false;
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--instances") {
            o.instances = static_cast<int>(std::strtol(value, &end, 10));
            if (*end || o.instances < 1 || o.instances > 64) return std::fprintf(stderr, "vey-soak: --instances 1..64\n"), false;
        } else if (arg == "--contexts") {
            o.contexts = static_cast<int>(std::strtol(value, &end, 10));
            if (*end || (o.contexts != 1 && o.contexts != 2)) return std::fprintf(stderr, "vey-soak: --contexts 1 or 2\n"), false;
        } else if (arg == "--seconds") {
            o.seconds = std::strtod(value, &end);
            if (*end || !(o.seconds > 0.0)) return std::fprintf(stderr, "vey-soak: --seconds must be positive\n"), false;
        } else if (arg == "--warm-up") {
            o.warmUp = std::strtod(value, &end);
            if (*end || !(o.warmUp >= 0.0)) return std::fprintf(stderr, "vey-soak: --warm-up must be 0 or more\n"), false;
        } else if (arg == "--idle-every") {
            o.idleEvery = std::strtod(value, &end);
            if (*end || !(o.idleEvery > 0.0)) return std::fprintf(stderr, "vey-soak: --idle-every must be positive\n"), false;
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value, &end, 10);
            if (*end) return std::fprintf(stderr, "vey-soak: --seed must be a number\n"), false;
        } else if (arg == "--size") {
            if (!ParseSize(value, o.width, o.height)) return std::fprintf(stderr, "vey-soak: --size WxH\n"), false;
        } else if (arg == "--churn") {
            o.churn = std::strtod(value, &end);
            if (*end || !(o.churn >= 0.0 && o.churn <= 1.0)) return std::fprintf(stderr, "vey-soak: --churn 0..1\n"), false;
        } else if (arg == "--plugin") {
            o.plugin = value;
        } else {
            std::fprintf(stderr, "vey-soak: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    if (o.warmUp < 0.0) o.warmUp = std::min(60.0, o.seconds / 5.0);
    o.warmUp = std::min(o.warmUp, o.seconds);
    return true;
}

// Bytes the allocator has handed out and not had back.
double HeapMiB() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double ResidentMiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    if (n != 2) return 0.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The performer drifts with the host's time.
std::vector<uint8_t> Performer(uint32_t w, uint32_t h, double phase) {
    return host::DiscFrame(w, h, 0.5 * w / h + 0.25 * std::sin(phase), 0.5 + 0.1 * std::cos(phase * 1.3), 0.28);
}

struct Context {
    host::HeadlessGL gl;
    host::InputTexture input;
    host::RenderTarget target;
    host::GLObjectCensus before;
    host::GLObjectCensus after;
    int live = 0;
};

// Process memory at a point where no instance is live.
struct MemorySample {
    double seconds = 0.0;
    double heap = 0.0;
    double resident = 0.0;
};

// Least-squares slope of memory over time, in MiB per 10 minutes.
double TrendPerTenMinutes(const std::vector<MemorySample>& samples, double MemorySample::*field) {
    if (samples.size() < 2) return 0.0;
    double mt = 0.0, mv = 0.0;
    for (const MemorySample& s : samples) {
        mt += s.seconds;
        mv += s.*field;
    }
    mt /= static_cast<double>(samples.size());
    mv /= static_cast<double>(samples.size());
    double stt = 0.0, stv = 0.0;
    for (const MemorySample& s : samples) {
        stt += (s.seconds - mt) * (s.seconds - mt);
        stv += (s.seconds - mt) * (s.*field - mv);
    }
    return stt > 0.0 ? 600.0 * stv / stt : 0.0;
}

struct Slot {
    std::unique_ptr<host::PluginInstance> instance;
    int context = 0;
    double hostTime = 0.0;
    float barPhase = 0.0f;
};

class Soak {
public:
    explicit Soak(const Options& options) : o(options), rng(options.seed) {}

    int Run();

private:
    bool SetUp();
    void MakeCurrent(int c);
    void Create(Slot& slot, int context);
    void Destroy(Slot& slot);
    void Frame(Slot& slot, bool randomParameters = true);
    void DrawEveryPath(Slot& slot);
    void RandomParameters(host::PluginInstance& instance);
    void Collect(host::PluginInstance& instance);
    void CheckEmptied(int c);
    MemorySample IdleSample();
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(double p) { return Uniform(0.0, 1.0) < p; }
    void Note(std::vector<std::string>& where, const std::string& line) {
        if (where.size() < 8) where.push_back(line);
    }

    Options o;
    std::mt19937_64 rng;
    host::PluginLibrary library;
    std::vector<host::ParameterInfo> table;
    uint32_t materialOptions = 0;
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<Slot> slots;
    int current = -1;
    std::chrono::steady_clock::time_point start;

    uint64_t frames = 0;
    double frameSeconds = 0.0;
    double createSeconds = 0.0;
    uint64_t failedFrames = 0;
    uint64_t created = 0;
    uint64_t destroyed = 0;
    uint64_t failedInstantiations = 0;
    uint64_t moves = 0;
    uint64_t glErrors = 0;
    uint64_t stateViolations = 0;
    uint64_t hostProblems = 0;
    uint64_t emptiedChecks = 0;
    uint64_t emptiedLeftovers = 0;
    std::vector<std::string> firstErrors;
    std::vector<std::string> firstViolations;
    std::vector<std::string> firstHostProblems;
    std::vector<std::string> firstLeftovers;
};

bool Soak::SetUp() {
    if (!library.Open(o.plugin)) {
        std::fprintf(stderr, "vey-soak: cannot load %s: %s\n", o.plugin.c_str(), library.Error().c_str());
        return false;
    }
    library.Initialise();
    table = library.Parameters();
    materialOptions = library.OptionCount("Material");
    if (table.empty()) {
        std::fprintf(stderr, "vey-soak: %s has no parameter table: %s\n", o.plugin.c_str(), library.Error().c_str());
        return false;
    }
    for (int c = 0; c < o.contexts; ++c) {
        auto ctx = std::make_unique<Context>();
        if (!ctx->gl.Create(4, 5)) {
            std::fprintf(stderr, "vey-soak: no headless GL context: %s\n", ctx->gl.Error().c_str());
            return false;
        }
        current = c;
        if (!ctx->input.Create(o.width, o.height, Performer(o.width, o.height, 0.0).data()) ||
            !ctx->target.Create(o.width, o.height)) {
            std::fprintf(stderr, "vey-soak: cannot make the host's textures\n");
            return false;
        }
        // The host's own objects are in the baseline; the plugin's must not be.
        ctx->before = host::GLObjectCensus::Take();
        contexts.push_back(std::move(ctx));
    }
    slots.resize(static_cast<size_t>(o.instances));
    for (size_t i = 0; i < slots.size(); ++i) slots[i].context = static_cast<int>(i) % o.contexts;
    return true;
}

void Soak::MakeCurrent(int c) {
    if (current == c) return;
    contexts[static_cast<size_t>(c)]->gl.MakeCurrent();
    current = c;
}

void Soak::Collect(host::PluginInstance& instance) {
    for (const std::string& v : instance.Violations()) {
        // The checker names GL errors by their enum or as debug messages.
        const bool isError = v.find(": GL_INVALID") != std::string::npos ||
                             v.find(": GL_OUT_OF_MEMORY") != std::string::npos ||
                             v.find(": debug error:") != std::string::npos ||
                             v.find(": GL_STACK_") != std::string::npos;
        if (isError) {
            ++glErrors;
            Note(firstErrors, v);
        } else {
            ++stateViolations;
            Note(firstViolations, v);
        }
    }
    for (const std::string& p : instance.HostProblems()) {
        ++hostProblems;
        Note(firstHostProblems, p);
    }
    instance.ClearViolations();
}

void Soak::Create(Slot& slot, int context) {
    MakeCurrent(context);
    const double t0 = Elapsed();
    auto instance = std::make_unique<host::PluginInstance>(library, o.width, o.height);
    createSeconds += Elapsed() - t0;
    Collect(*instance);
    if (!instance->IsValid()) {
        ++failedInstantiations;
        return;
    }
    ++created;
    if (slot.context != context) ++moves;
    slot.context = context;
    slot.hostTime = Uniform(0.0, 5000.0);
    slot.barPhase = 0.0f;
    slot.instance = std::move(instance);
    ++contexts[static_cast<size_t>(context)]->live;
}

void Soak::Destroy(Slot& slot) {
    if (!slot.instance) return;
    MakeCurrent(slot.context);
    const FFResult r = slot.instance->DeInstantiate();
    Collect(*slot.instance);
    slot.instance.reset();
    if (r != FF_SUCCESS) ++failedFrames;
    ++destroyed;
    if (--contexts[static_cast<size_t>(slot.context)]->live == 0) CheckEmptied(slot.context);
}

// With no instance left on a context, nothing of the plugin may remain there:
// its programs and shared targets go with the last holder.
void Soak::CheckEmptied(int c) {
    MakeCurrent(c);
    Context& ctx = *contexts[static_cast<size_t>(c)];
    const host::GLObjectCensus now = host::GLObjectCensus::Take();
    ++emptiedChecks;
    const std::vector<std::string> diff = now.DifferencesFrom(ctx.before);
    if (!diff.empty()) {
        ++emptiedLeftovers;
        for (const std::string& d : diff)
            Note(firstLeftovers, "context " + std::to_string(c + 1) + " emptied at " +
                                     std::to_string(static_cast<int>(Elapsed())) + " s: " + d);
    }
}

void Soak::RandomParameters(host::PluginInstance& instance) {
    const int changes = 1 + Below(3);
    for (int k = 0; k < changes; ++k) {
        const host::ParameterInfo& p = table[static_cast<size_t>(Below(static_cast<int>(table.size())))];
        float value = 0.0f;
        if (p.type == FF_TYPE_OPTION && !p.options.empty()) {
            value = static_cast<float>(Below(static_cast<int>(p.options.size())));
            // Now and then a fractional or unknown index, as a sloppy host sends.
            if (Chance(0.05)) value = static_cast<float>(Uniform(-2.0, p.options.size() + 2.0));
        } else {
            const double lo = p.range.min, hi = p.range.max, span = hi - lo;
            value = static_cast<float>(Chance(0.05) ? Uniform(lo - span, hi + span) : Uniform(lo, hi));
        }
        instance.SetParameter(p.index, value);
    }
}

void Soak::Frame(Slot& slot, bool randomParameters) {
    Context& ctx = *contexts[static_cast<size_t>(slot.context)];
    MakeCurrent(slot.context);
    host::PluginInstance& instance = *slot.instance;
    if (randomParameters && Chance(0.1)) RandomParameters(instance);
    // Mostly steady 60 Hz, with the hiccups and jumps a live host has.
    double step = 1.0 / 60.0;
    if (Chance(0.02)) step = Uniform(-1.0, 3.0);
    slot.hostTime += step;
    instance.SetTime(slot.hostTime);
    slot.barPhase = std::fmod(slot.barPhase + 0.02f, 1.0f);
    instance.SetBeatInfo(static_cast<float>(Uniform(60.0, 180.0)), slot.barPhase);
    if (Chance(0.005)) {
        // The host announces another viewport (an output resized, a portrait layer).
        const uint32_t w = Chance(0.5) ? o.width : o.height, h = w == o.width ? o.height : o.width;
        instance.Resize(w, h);
    }
    ctx.input.Upload(Performer(o.width, o.height, slot.hostTime).data());
    const double t0 = Elapsed();
    if (instance.Process(&ctx.input, ctx.target) != FF_SUCCESS) ++failedFrames;
    // The host shows the frame: its rendering completes before the next one,
    // so frame times are whole frames and no work piles up between calls.
    glFinish();
    frameSeconds += Elapsed() - t0;
    ++frames;
    Collect(instance);
}

// One frame on each drawing path (render scales, the studio relief, the
// motion reveal, every debris material), so the memory measured after the
// warm-up already includes what each path makes once per process.
void Soak::DrawEveryPath(Slot& slot) {
    if (!slot.instance) return;
    host::PluginInstance& instance = *slot.instance;
    std::vector<std::vector<std::pair<const char*, float>>> settings = {
        {{"Render_Scale", 3.0f}}, {{"Render_Scale", 2.0f}}, {{"Render_Scale", 0.0f}, {"Studio_3D", 1.0f}},
        {{"Studio_3D", 0.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}}, {{"Motion_Mode", 0.0f}, {"Debris", 1.0f}}};
    // Every "Material" option after "None": "Auto" and each material.
    for (uint32_t material = 1; material < materialOptions; ++material)
        settings.push_back({{"Material", static_cast<float>(material)}});
    settings.push_back({{"Material", 0.0f}});
    for (const auto& setting : settings) {
        MakeCurrent(slot.context);
        for (const auto& [name, value] : setting) instance.SetParameter(name, value);
        Frame(slot, false);
    }
}

// Memory with no instance live, as a host that has closed every clip: all
// instances are released in a random order, each context finishes its queued
// work (so the driver lets go of what was deleted), and the allocator gives
// its free pages back, so RSS counts what is in use rather than what once was.
// What remains after the warm-up is the driver's own state and caches; a leak
// shows as a rising trend across the samples.
MemorySample Soak::IdleSample() {
    std::vector<size_t> order(slots.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) Destroy(slots[i]);
    for (int c = 0; c < o.contexts; ++c) {
        MakeCurrent(c);
        glFinish();
    }
    malloc_trim(0);
    return MemorySample{Elapsed(), HeapMiB(), ResidentMiB()};
}

int Soak::Run() {
    if (!SetUp()) return 2;
    std::printf("vey-soak: %d instance(s) on %d context(s), %ux%u, seed %llu, %.0f s (memory sampled with no "
                "instance live after %.0f s, then every %.0f s)\n",
                o.instances, o.contexts, o.width, o.height, static_cast<unsigned long long>(o.seed), o.seconds,
                o.warmUp, o.idleEvery);
    std::fflush(stdout);
    start = std::chrono::steady_clock::now();

    // Start-up in a random order.
    std::vector<size_t> order(slots.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) Create(slots[i], slots[i].context);
    for (size_t i : order) DrawEveryPath(slots[i]);

    // Memory with instances live depends on how many are live and what they
    // hold (a portrait viewport's field set is three times a landscape one),
    // so it is only reported as the run goes; growth is judged on the samples
    // taken with none live.
    std::vector<MemorySample> idle;
    uint64_t warmUpFrames = 0;
    double nextIdle = o.warmUp, nextReport = 60.0, peakResident = 0.0;
    while (Elapsed() < o.seconds) {
        if (Elapsed() >= nextReport) {
            const double resident = ResidentMiB();
            peakResident = std::max(peakResident, resident);
            std::printf("  %4.0f s: %llu frames, RSS %.1f MiB, heap in use %.1f MiB\n", Elapsed(),
                        static_cast<unsigned long long>(frames), resident, HeapMiB());
            std::fflush(stdout);
            nextReport += 60.0;
        }
        if (Elapsed() >= nextIdle) {
            if (idle.empty()) warmUpFrames = frames;
            idle.push_back(IdleSample());
            nextIdle += o.idleEvery;
        }
        Slot& slot = slots[static_cast<size_t>(Below(static_cast<int>(slots.size())))];
        if (!slot.instance) {
            // A clip comes back, on either context.
            Create(slot, o.contexts > 1 && Chance(0.5) ? 1 - slot.context : slot.context);
            continue;
        }
        if (Chance(o.churn)) {
            Destroy(slot);
            continue;
        }
        Frame(slot);
    }
    const double seconds = Elapsed();
    peakResident = std::max(peakResident, ResidentMiB());
    if (idle.empty()) warmUpFrames = frames;
    // The last sample is also the host closing its clips at the end.
    idle.push_back(IdleSample());

    size_t leftover = 0;
    for (int c = 0; c < o.contexts; ++c) {
        MakeCurrent(c);
        Context& ctx = *contexts[static_cast<size_t>(c)];
        ctx.after = host::GLObjectCensus::Take();
        for (const std::string& d : ctx.after.DifferencesFrom(ctx.before)) {
            Note(firstLeftovers, "context " + std::to_string(c + 1) + " at the end: " + d);
            ++leftover;
        }
    }
    // As a host unloading the plugin: the prototype goes with code 2.
    library.Deinitialise();
    malloc_trim(0);
    const double unloadedHeap = HeapMiB();

    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("frames processed:        %llu (%.1f per second; %llu after warm-up)\n", u(frames), frames / seconds,
                u(frames - warmUpFrames));
    std::printf("frame time:              %.2f ms per frame on average\n", frames ? 1000.0 * frameSeconds / frames : 0.0);
    std::printf("instances:               %llu created, %llu destroyed, %llu moved to the other context "
                "(%.1f s spent instantiating)\n",
                u(created), u(destroyed), u(moves), createSeconds);
    std::printf("failed instantiations:   %llu\n", u(failedInstantiations));
    std::printf("failed calls:            %llu\n", u(failedFrames));
    std::printf("GL errors:               %llu\n", u(glErrors));
    std::printf("state violations:        %llu\n", u(stateViolations));
    std::printf("host problems:           %llu\n", u(hostProblems));
    for (int c = 0; c < o.contexts; ++c) {
        const Context& ctx = *contexts[static_cast<size_t>(c)];
        std::printf("GL objects, context %d:   before %zu (%s), after %zu (%s)\n", c + 1, ctx.before.Total(),
                    ctx.before.Describe().c_str(), ctx.after.Total(), ctx.after.Describe().c_str());
    }
    std::printf("GL objects left:         %zu kind(s) differ at the end; %llu of %llu emptied-context checks differ\n",
                leftover, u(emptiedLeftovers), u(emptiedChecks));
    const MemorySample& first = idle.front();
    const MemorySample& last = idle.back();
    double lowHeap = first.heap, highHeap = first.heap;
    for (const MemorySample& m : idle) {
        lowHeap = std::min(lowHeap, m.heap);
        highHeap = std::max(highHeap, m.heap);
    }
    std::printf("memory, no instance live: %zu sample(s); heap %.1f MiB after warm-up, %.1f MiB at the end "
                "(%+.1f MiB; range %.1f..%.1f; trend %+.2f MiB per 10 min); RSS %.1f -> %.1f MiB "
                "(trend %+.2f MiB per 10 min)\n",
                idle.size(), first.heap, last.heap, last.heap - first.heap, lowHeap, highHeap,
                TrendPerTenMinutes(idle, &MemorySample::heap), first.resident, last.resident,
                TrendPerTenMinutes(idle, &MemorySample::resident));
    for (const MemorySample& m : idle)
        std::printf("  %4.0f s: heap %.1f MiB, RSS %.1f MiB\n", m.seconds, m.heap, m.resident);
    std::printf("memory, other:           peak RSS %.1f MiB with instances live; heap %.1f MiB once the "
                "plugin is unloaded\n",
                peakResident, unloadedHeap);
    for (const std::string& line : firstErrors) std::printf("  GL error: %s\n", line.c_str());
    for (const std::string& line : firstViolations) std::printf("  violation: %s\n", line.c_str());
    for (const std::string& line : firstHostProblems) std::printf("  host problem: %s\n", line.c_str());
    for (const std::string& line : firstLeftovers) std::printf("  left over: %s\n", line.c_str());
    const bool pass = failedInstantiations == 0 && failedFrames == 0 && glErrors == 0 && stateViolations == 0 &&
                      hostProblems == 0 && leftover == 0 && emptiedLeftovers == 0 && frames > 0;
    std::printf("result:                  %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }
    Soak soak(options);
    return soak.Run();
}

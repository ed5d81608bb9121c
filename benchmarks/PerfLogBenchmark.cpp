// What the diagnostics cost a frame: the performance log with logging off
// (one clock read and one comparison) and on (timestamp queries on a headless
// llvmpipe context), and the pass-timing calls while disabled.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
#include "host/HeadlessGL.h"
#include "platform/Platform.h"

namespace {

// Logging off regardless of the machine's environment: FX_PERF and the
// candidate variables read as unset; the real clock, documents lookup and
// marker check stay in place.
const char* NoEnvironment(const char*) { return nullptr; }

struct LoggingOff {
    LoggingOff() {
        diagnostics::SetPerfEnvironment(&NoEnvironment);
        diagnostics::ResetPerfScanState();
    }
    ~LoggingOff() {
        diagnostics::SetPerfEnvironment(nullptr);
        diagnostics::ResetPerfScanState();
    }
};

void BM_MonotonicClock(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::MonotonicSeconds());
}
BENCHMARK(BM_MonotonicClock);

void BM_PerfFrameLoggingOff(benchmark::State& state) {
    LoggingOff off;
    diagnostics::PerfStats stats;
    for (auto _ : state) {
        diagnostics::PerfFrameBegin(stats);
        diagnostics::PerfFrameEnd(stats, 1920, 1080, 1.0f);
        benchmark::DoNotOptimize(stats);
    }
    state.counters["active"] = stats.active ? 1 : 0;
}
BENCHMARK(BM_PerfFrameLoggingOff);

const char* PerfOnly(const char* name) { return std::string(name) == "FX_PERF" ? "" : nullptr; }

void BM_PerfFrameLoggingOnHeadless(benchmark::State& state) {
    host::HeadlessGL gl;
    if (!gl.Create(4, 5, false)) {
        state.SkipWithError(gl.Error().c_str());
        return;
    }
    // FX_PERF with no candidate writes "perf.log" in the current directory:
    // run inside a scratch folder.
    char pattern[] = "/tmp/vey_perf_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    diagnostics::SetPerfEnvironment(&PerfOnly);
    diagnostics::ResetPerfScanState();
    diagnostics::PerfStats stats;
    for (auto _ : state) {
        diagnostics::PerfFrameBegin(stats);
        diagnostics::PerfFrameEnd(stats, 1920, 1080, 1.0f);
    }
    state.counters["active"] = stats.active ? 1 : 0;
    diagnostics::PerfReleaseQueries(stats);
    diagnostics::SetPerfEnvironment(nullptr);
    diagnostics::ResetPerfScanState();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PerfFrameLoggingOnHeadless);

void BM_PassTimesDisabled(benchmark::State& state) {
    if (diagnostics::PassTimesRecord().enabled) {
        state.SkipWithError("FX_PASS_TIMES is set in the environment");
        return;
    }
    for (auto _ : state) {
        for (int slot = 0; slot < diagnostics::kPassSlots; ++slot) diagnostics::PassTimerBegin(slot);
        diagnostics::PassTimesCollect();
    }
}
BENCHMARK(BM_PassTimesDisabled);

}  // namespace

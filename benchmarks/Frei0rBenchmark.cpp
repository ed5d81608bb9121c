// The frei0r filter's own cost at 1280 x 720 on a headless context: every
// iteration is one frame through the filter (premultiply, upload, the
// plugin, read-back, un-premultiply), and the filter's record of that frame
// splits it into the plugin's time (its GPU work finished) and the bridge's.
// Reported: bridge_pct = 100 * bridge / plugin, and the bridge against a
// bare copy of the frame measured in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/frei0r/Filter.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kVariants = 8;

// A soft-edged textured ellipse that moves with the frame number, straight
// alpha, top row first: what an editor hands the filter.
std::vector<uint32_t> Subject(int frame) {
    std::vector<uint32_t> rgba(kWidth * kHeight);
    const double cx = 0.5 + 0.08 * std::sin(frame * 0.2);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
            const double dx = (u - cx) * kWidth / kHeight, dy = v - 0.5;
            const double d = std::sqrt(dx * dx / 0.05 + dy * dy / 0.16);
            const double a = std::min(1.0, std::max(0.0, (1.0 - d) * 10.0));
            const double lum = 0.55 + 0.35 * std::sin(u * 40.0) * std::cos(v * 30.0);
            auto* p = reinterpret_cast<uint8_t*>(&rgba[y * kWidth + x]);
            p[0] = static_cast<uint8_t>(lum * 0.9 * 255);
            p[1] = static_cast<uint8_t>(lum * 0.7 * 255);
            p[2] = static_cast<uint8_t>(lum * 0.6 * 255);
            p[3] = static_cast<uint8_t>(a * 255);
        }
    }
    return rgba;
}

void BM_Frei0rBridge1280x720(benchmark::State& state) {
    setenv("VEY_TAVLIN_PLUGIN", VEY_PLUGIN_PATH, 1);
    std::unique_ptr<veyfrei0r::Filter> filter = veyfrei0r::Filter::Create(kWidth, kHeight);
    if (!filter || !filter->Live()) return state.SkipWithError("the filter passes frames through (see stderr)");
    std::vector<std::vector<uint32_t>> frames;
    for (int i = 0; i < kVariants; ++i) frames.push_back(Subject(i));
    std::vector<uint32_t> out(kWidth * kHeight), copy(kWidth * kHeight);

    double plugin = 0, bridge = 0, bare = 0;
    int frame = 0;
    for (auto _ : state) {
        const std::vector<uint32_t>& in = frames[frame % kVariants];
        filter->Update(frame / 30.0, in.data(), out.data());
        const veyfrei0r::Filter::FrameTimes t = filter->LastFrameTimes();

        const auto start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), in.data(), copy.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        bare += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime(t.total);
        plugin += t.plugin;
        bridge += t.total - t.plugin;
        ++frame;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plugin_ms"] = 1000.0 * plugin / n;
    state.counters["bridge_ms"] = 1000.0 * bridge / n;
    state.counters["bridge_pct"] = 100.0 * bridge / plugin;
    state.counters["bridge_per_copy"] = bridge / bare;
}

}  // namespace

BENCHMARK(BM_Frei0rBridge1280x720)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

// Whole frames through the built plugin, as a host drives it: 1280 x 720 on a
// headless llvmpipe context, each iteration one processed frame finished on
// the GPU. Variants: the default look, the studio relief, a 50 % render scale
// and debris. Set FX_PASS_TIMES in the environment to see how each frame
// splits between the field passes, the main pass and the debris section.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// A soft, textured ellipse that moves a little every frame, premultiplied.
std::vector<uint8_t> Subject(int frame) {
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    const double cx = 0.5 + 0.08 * std::sin(frame * 0.2);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
            const double dx = (u - cx) * kWidth / kHeight, dy = v - 0.5;
            const double d = std::sqrt(dx * dx / 0.05 + dy * dy / 0.16);
            const double a = std::min(1.0, std::max(0.0, (1.0 - d) * 10.0));
            const double lum = 0.55 + 0.35 * std::sin(u * 40.0) * std::cos(v * 30.0);
            uint8_t* p = &rgba[(y * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(lum * 0.9 * a * 255);
            p[1] = static_cast<uint8_t>(lum * 0.7 * a * 255);
            p[2] = static_cast<uint8_t>(lum * 0.6 * a * 255);
            p[3] = static_cast<uint8_t>(a * 255);
        }
    }
    return rgba;
}

void RunFrames(benchmark::State& state, const std::vector<std::pair<const char*, float>>& params) {
    host::HeadlessGL gl;
    if (!gl.Create(4, 5, false)) return state.SkipWithError(gl.Error().c_str());
    host::PluginLibrary library;
    if (!library.Open(VEY_PLUGIN_PATH)) return state.SkipWithError(library.Error().c_str());
    host::PluginInstance instance(library, kWidth, kHeight);
    if (!instance.IsValid()) return state.SkipWithError("instantiation failed");
    for (const auto& p : params) instance.SetParameter(p.first, p.second);

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(Subject(i));
    host::InputTexture input;
    input.Create(kWidth, kHeight, frames[0].data());
    host::RenderTarget target;
    target.Create(kWidth, kHeight);

    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        input.Upload(frames[frame % frames.size()].data());
        instance.SetTime(frame / 30.0);
        glFinish();
        state.ResumeTiming();
        instance.Process(&input, target);
        glFinish();
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Frame1280x720_Default(benchmark::State& s) { RunFrames(s, {}); }
void BM_Frame1280x720_Studio3D(benchmark::State& s) { RunFrames(s, {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}); }
void BM_Frame1280x720_HalfScale(benchmark::State& s) { RunFrames(s, {{"Render_Scale", 3.0f}}); }
void BM_Frame1280x720_MotionReveal(benchmark::State& s) { RunFrames(s, {{"Motion_Mode", 1.0f}}); }
void BM_Frame1280x720_DebrisSolid(benchmark::State& s) { RunFrames(s, {{"Material", 3.0f}, {"Debris", 0.35f}}); }

}  // namespace

BENCHMARK(BM_Frame1280x720_Default)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame1280x720_Studio3D)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame1280x720_HalfScale)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame1280x720_MotionReveal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame1280x720_DebrisSolid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

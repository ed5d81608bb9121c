// The main job: every output frame is the input at that moment put through
// one plugin instance, with the host time at the output frame's time. A still
// made into one picture runs the same way for the warm-up and keeps only the
// last frame.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "tools/render/AsyncSink.h"
#include "tools/render/Job.h"
#include "tools/render/MediaOutput.h"
#include "tools/render/OutputPath.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RenderError.h"

namespace render {

namespace {

constexpr double kDefaultSeconds = 4.0;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int RunRender(const Options& o) {
    const OutputKind kind = OutputKindOf(o.output);
    std::unique_ptr<FrameSource> source = OpenInput(o);

    const uint32_t width = o.width ? o.width : source->Width();
    const uint32_t height = o.height ? o.height : source->Height();
    const double rate = o.rate > 0 ? o.rate : (source->FrameRate() > 0 ? source->FrameRate() : 30.0);

    // A hard frame limit from the options, or the default length for an
    // input without an end; a video otherwise runs to its end.
    int64_t limit = o.frames;
    const double span = o.duration > 0 ? o.duration : (o.end >= 0 ? o.end - o.start : -1);
    if (span > 0) {
        const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(span * rate - 1e-6)));
        limit = limit < 0 ? n : std::min(limit, n);
    }
    // A still to a single picture name asks for one picture, not a clip.
    const bool onePicture =
        limit < 0 && source->Still() && kind == OutputKind::Png && o.output.find('%') == std::string::npos;
    const int64_t warmupFrames = onePicture ? std::llround(o.warmup * rate) : 0;
    if (onePicture) limit = warmupFrames + 1;
    if (o.warmupSet && !onePicture)
        Warn("--warmup applies to a contact sheet or one picture made from a still; ignored here");
    if (limit < 0 && source->Duration() < 0) limit = static_cast<int64_t>(std::llround(kDefaultSeconds * rate));
    const int64_t expected =
        limit >= 0 ? limit : std::max<int64_t>(1, std::llround((source->Duration() - o.start) * rate));
    source->Configure(width, height, rate);

    OutputSettings settings;
    settings.path = o.output;
    settings.width = width;
    settings.height = height;
    settings.rate = rate;
    settings.expectedFrames = limit - warmupFrames;
    settings.background = o.background;
    settings.crf = o.crf;
    // A GIF keeps its transparency unless a background is asked for.
    settings.gifTransparent = !o.backgroundSet;
    settings.gifPalettePerFrame = o.gifPalettePerFrame;
    settings.gifDither = o.gifDither;
    settings.overwrite = o.overwrite;
    // Output problems show before the plugin and GL are brought up.
    CheckOutputPath(kind == OutputKind::Png ? PngFrameName(o.output, 1, settings.expectedFrames) : o.output,
                    o.overwrite);

    PluginHost host(DefaultPluginPath(o));
    EffectRun run(host, width, height);
    const std::vector<ParameterSetting> look = ResolveSettings(host.Table(), o.settings, o);
    run.Apply(look);
    const KeyInUse key = FindKeyInUse(host.Table(), look, o, *source);
    if (key.opaqueUnkeyed && !o.quiet) NoteOpaqueInput(o.input);
    AsyncSink sink(OpenSink(settings));

    Progress progress(expected, ProgressWanted(o));
    FrameStats stats;
    Image input, output;
    const double started = Now();
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        ThrowIfInterrupted();
        const double frameStart = Now();
        const double outputTime = static_cast<double>(i) / rate;
        if (!source->FrameAt(o.start + outputTime, input)) break;
        const double pluginSeconds = run.Process(input, outputTime, o.bpm);
        if (i >= warmupFrames) {
            run.ReadResult(output);
            sink.Write(std::move(output));
        }
        stats.Add(Now() - frameStart, pluginSeconds);
        progress.Update(stats.frames);
    }
    progress.Close();
    const std::string broken = source->Broken();
    if (stats.frames <= warmupFrames && !broken.empty()) throw RenderError(broken);
    if (stats.frames == 0) throw RenderError("input " + source->Describe() + " ends before -ss " + ShortNumber(o.start));
    // Frames still being written count towards the average.
    const double finishing = Now();
    sink.Finish();
    stats.AddUncounted(Now() - finishing);
    const double total = Now() - started;

    if (!run.ContractProblem().empty()) Warn("the plugin broke the host GL contract: " + run.ContractProblem());
    // The frames rendered before an input broke are kept as a complete file,
    // and the exit code still tells a script the input was incomplete.
    const int64_t kept = stats.frames - warmupFrames;
    if (!broken.empty())
        Warn(broken + "; " + o.output + " ends with the " + std::to_string(kept) + " frame" + (kept == 1 ? "" : "s") +
             " rendered before it");
    if (!o.quiet) {
        const std::string warmed =
            warmupFrames > 0 ? " after " + std::to_string(warmupFrames) + " warm-up frame" + (warmupFrames == 1 ? "" : "s")
                             : std::string();
        char head[256];
        std::snprintf(head, sizeof head, "%lld frame%s %ux%u at %g fps%s, %.1f s", static_cast<long long>(kept),
                      kept == 1 ? "" : "s", width, height, rate, warmed.c_str(), total);
        std::fprintf(stderr, "tavlin-render: %s: %s, %s from %s; %s%s\n", o.output.c_str(), head,
                     sink.Describe().c_str(), source->Describe().c_str(), key.text.empty() ? "" : (key.text + "; ").c_str(),
                     TimingText(stats).c_str());
    }
    return broken.empty() ? 0 : 1;
}

}  // namespace render

#include "tools/render/Job.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/render/PluginHost.h"
#include "tools/render/RenderError.h"

namespace render {

std::unique_ptr<FrameSource> OpenInput(const Options& options) {
    if (options.input.empty()) return OpenPerformer();
    return OpenMedia(options.input, options.inputRate);
}

void Warn(const std::string& message) { std::fprintf(stderr, "tavlin-render: warning: %s\n", message.c_str()); }

std::vector<ParameterSetting> ResolveSettings(const ParameterTable& table, const std::vector<Assignment>& assignments,
                                              const Options& options) {
    const RangePolicy policy = options.strict ? RangePolicy::Refuse : RangePolicy::Clamp;
    std::vector<ParameterSetting> out;
    for (const Assignment& a : assignments) {
        std::string warning;
        out.push_back(table.Resolve(a, &warning, policy));
        if (!warning.empty() && !options.quiet) Warn(warning);
    }
    return out;
}

bool ProgressWanted(const Options& options) {
    if (options.quiet || options.progress == ProgressMode::Never) return false;
    if (options.progress == ProgressMode::Always) return true;
    return isatty(STDERR_FILENO) != 0;
}

std::string TimingText(const FrameStats& stats) {
    char text[160];
    std::snprintf(text, sizeof text, "frame time average %.1f ms, worst %.1f ms; plugin %.1f ms a frame",
                  stats.AverageMs(), stats.WorstMs(), stats.PluginMs());
    return text;
}

std::string DefaultPluginPath(const Options& options) {
    if (!options.plugin.empty()) return options.plugin;
    if (const char* env = std::getenv("TAVLIN_PLUGIN"); env && *env) return env;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "VeyTavlin.so";
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/'));             // .../build/tools
    const size_t up = dir.find_last_of('/');
    return (up == std::string::npos ? std::string(".") : dir.substr(0, up)) + "/VeyTavlin.so";
}

int ListParameters(const Options& options) {
    PluginHost host(DefaultPluginPath(options));
    EffectRun run(host, 64, 36);
    std::printf("Parameters of %s (%s)\n", host.Name().c_str(), host.Path().c_str());
    for (const host::ParameterInfo& p : host.Table().Rows()) {
        std::string line = "  " + p.name;
        if (p.hasDisplayName && p.displayName != p.name) line += " (\"" + p.displayName + "\")";
        if (!p.options.empty()) {
            line += ": ";
            for (size_t i = 0; i < p.options.size(); ++i)
                line += (i ? ", " : "") + p.options[i].label;
            line += "; default " + host.Table().Shown(p, p.defaultValue);
        } else if (p.hasRange) {
            line += ": " + ShortNumber(p.range.min) + " .. " + ShortNumber(p.range.max) + ", default " +
                    ShortNumber(p.defaultValue);
        } else {
            line += ": " + host::ParameterKindName(p.type);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace render

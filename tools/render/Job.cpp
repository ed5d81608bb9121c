/*
 * Holds the steps that render jobs share: opening the input, finding the plugin, turning
 * assignments into parameter settings, and wording the notes on key, progress and timing.
 * ListParameters uses the same plugin search to print the parameter table. Warnings and notes go
 * to stderr, while the list goes to stdout and can be piped on its own.
 */
#include "tools/render/Job.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/guide/ParameterGuide.h"
#include "tools/render/Layout.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RenderError.h"

namespace render {

// The input rate and the key apply to media files only; the built-in performer takes neither.
std::unique_ptr<FrameSource> OpenInput(const Options& options) {
    if (options.input.empty()) return OpenPerformer();
    return OpenMedia(options.input, options.inputRate, options.key);
}

void Warn(const std::string& message) { std::fprintf(stderr, "tavlin-render: warning: %s\n", message.c_str()); }

std::vector<ParameterSetting> ResolveSettings(const ParameterTable& table, const std::vector<Assignment>& assignments,
                                              const Options& options) {
    // Strict mode asks Resolve to refuse a value out of range instead of clamping it. Settings
    // keep the order of the assignments, repeats included, so a later one can override an earlier
    // one.
    const RangePolicy policy = options.strict ? RangePolicy::Refuse : RangePolicy::Clamp;
    std::vector<ParameterSetting> out;
    for (const Assignment& a : assignments) {
        std::string warning;
        out.push_back(table.Resolve(a, &warning, policy));
        if (!warning.empty()) Warn(warning);
    }
    return out;
}

namespace {

// The value a parameter has once the settings are applied: the last setting
// for it, else its default.
const host::ParameterInfo* Value(const ParameterTable& table, const std::vector<ParameterSetting>& settings,
                                 const char* name, float& value) {
    const host::ParameterInfo* row = table.Find(name);
    // Accepts only a row whose own name is exactly the one asked for, whatever else Find may
    // match.
    if (!row || row->name != name) return nullptr;
    // The loop runs to the end without a break, which is what makes the last setting win.
    value = row->defaultValue;
    for (const ParameterSetting& s : settings)
        if (s.index == row->index) value = s.value;
    return row;
}

}  // namespace

// The checks run in order of precedence and the first that applies names the key: Full Frame, then
// chromakey, then the luma key, then the input's alpha. The result stays empty if the plugin lacks
// one of the three parameters.
KeyInUse FindKeyInUse(const ParameterTable& table, const std::vector<ParameterSetting>& settings,
                      const Options& options, const FrameSource& source) {
    float scope = 0, maskSource = 0, level = 0;
    const host::ParameterInfo* lumaRow = Value(table, settings, "Luma_Key", level);
    if (!Value(table, settings, "Scope", scope) || !Value(table, settings, "Mask_Source", maskSource) || !lumaRow)
        return {};
    // Option values here are positions: Scope 0 is Full Frame, Mask_Source 1 the luma key.
    if (scope < 0.5f) return {"key: none, Full Frame"};
    if (options.key.active) return {"key: " + options.key.Describe() + " through chromakey"};
    if (maskSource > 0.5f) return {"key: luma " + table.Shown(*lumaRow, level)};
    if (source.HasAlpha()) return {"key: the input's alpha"};
    // The only branch that sets the second field, marking an input with nothing to tell the
    // performer from the background.
    return {"key: none (opaque input: all performer)", true};
}

void NoteOpaqueInput(const std::string& input) {
    std::fprintf(stderr,
                 "tavlin-render: note: %s has no alpha and no key was chosen, so the whole frame is treated as the "
                 "performer; key it with --key green (or blue, #RRGGBB) or --luma-key 0.3, or tile it all on purpose "
                 "with --set Scope=\"Full Frame\"\n",
                 input.c_str());
}

// Quiet wins even over a progress mode of Always. With neither extreme chosen, progress is shown
// only when stderr is a terminal, so logs stay free of it.
bool ProgressWanted(const Options& options) {
    if (options.quiet || options.progress == ProgressMode::Never) return false;
    if (options.progress == ProgressMode::Always) return true;
    return isatty(STDERR_FILENO) != 0;
}

std::string TimingText(const FrameStats& stats) {
    char text[160];
    // With a single frame the average and the worst are the same number, so it is given once.
    if (stats.frames == 1)
        std::snprintf(text, sizeof text, "frame time %.1f ms; plugin %.1f ms", stats.AverageMs(), stats.PluginMs());
    else
        std::snprintf(text, sizeof text, "frame time average %.1f ms, worst %.1f ms; plugin %.1f ms a frame",
                      stats.AverageMs(), stats.WorstMs(), stats.PluginMs());
    return text;
}

// Looks in a fixed order: the --plugin option, the TAVLIN_PLUGIN variable, then the candidates for
// the executable's folder, of which the first that exists is taken.
std::string DefaultPluginPath(const Options& options) {
    // A --plugin that names nothing is a command-line mistake.
    if (!options.plugin.empty()) {
        if (access(options.plugin.c_str(), F_OK) != 0) throw UsageError("plugin " + options.plugin + ": no such file");
        return options.plugin;
    }
    // An empty variable counts as unset. A path from it is returned without a check that the file
    // exists.
    if (const char* env = std::getenv("TAVLIN_PLUGIN"); env && *env) return env;
    const std::vector<std::string> candidates = PluginCandidates(ExecutableFolder());
    for (const std::string& path : candidates)
        if (access(path.c_str(), F_OK) == 0) return path;
    // Names each path tried, joined with "or", so the message shows where a plugin could be put.
    std::string looked;
    for (const std::string& path : candidates) looked += (looked.empty() ? "" : " or ") + path;
    throw RenderError("no plugin found at " + looked + "; name it with --plugin FILE or TAVLIN_PLUGIN");
}

namespace {

// Text broken into lines of at most `width` characters, each after `indent`.
std::string Wrapped(const std::string& text, const std::string& indent, size_t width = 78) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 stands for the space before the word. With a 6-character indent and a width of 78,
        // a line holds 72 characters of text; a longer word is not cut but gets a line to itself.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the space. After the last word this is one past the text's size, which ends
        // the loop.
        at = end + 1;
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

}  // namespace

int ListParameters(const Options& options) {
    PluginHost host(DefaultPluginPath(options));
    // Nothing is rendered with this instance; it is made because the parameter table is read along
    // with the first one, so it must come before host.Table().
    EffectRun run(host, 64, 36);
    std::printf("Parameters of %s (%s)\n", host.Name().c_str(), host.Path().c_str());
    std::printf("Options are set by label or by position from 0 (--set Palette=Neon or --set Palette=2);\n"
                "the frei0r filter takes every parameter as 0..1, the mapping shown after \"frei0r:\".\n");
    for (const host::ParameterInfo& p : host.Table().Rows()) {
        std::string line = "  " + p.name;
        if (p.hasDisplayName && p.displayName != p.name) line += " (\"" + p.displayName + "\")";
        std::string frei0r;
        // A parameter is listed in one of three forms: its options with their positions, its
        // range, or just the name of its kind.
        if (!p.options.empty()) {
            std::vector<std::string> labels;
            line += ": ";
            for (size_t i = 0; i < p.options.size(); ++i) {
                // The number is the option's position from 0, the same one that --set accepts in
                // place of the label.
                line += (i ? ", " : "") + std::to_string(i) + " " + p.options[i].label;
                labels.push_back(p.options[i].label);
            }
            line += "; default " + host.Table().Shown(p, p.defaultValue);
            frei0r = "frei0r: " + guide::OptionPositions(labels);
        } else if (p.hasRange) {
            line += ": " + ShortNumber(p.range.min) + " .. " + ShortNumber(p.range.max) + ", default " +
                    ShortNumber(p.defaultValue);
            frei0r = "frei0r: 0..1 covers " + ShortNumber(p.range.min) + " .. " + ShortNumber(p.range.max);
        } else {
            line += ": " + host::ParameterKindName(p.type);
        }
        std::printf("%s\n", line.c_str());
        if (const guide::ParameterNote* note = guide::Find(p.name))
            std::fputs(Wrapped(guide::Paragraph(*note), "      ").c_str(), stdout);
        // Still empty for a parameter with neither options nor a range, which then gets no mapping
        // line.
        if (!frei0r.empty()) std::fputs(Wrapped(frei0r, "      ").c_str(), stdout);
    }
    return 0;
}

}  // namespace render

/*
 * Renders one moment of an input under many looks and writes them as a single PNG grid.
 * RunContactSheet gathers groups of cells from preset files and option sweeps, gives each cell its
 * own effect instance, and feeds them all the same frames from the warm-up start to the chosen
 * moment. Only the last frame is read back into the cells' pictures, which ComposeSheet then lays
 * out. Images store the bottom row first while the layout counts from the top, so FillRect and
 * ComposeSheet flip the row numbers.
 */
#include "tools/render/ContactSheet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/Png.h"
#include "tools/render/BitmapFont.h"
#include "tools/render/Job.h"
#include "tools/render/Layout.h"
#include "tools/render/OutputPath.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RenderError.h"

namespace render {

namespace {

constexpr Colour kSheetColour{22, 22, 27};
constexpr Colour kLabelColour{230, 230, 235};
constexpr Colour kTitleColour{250, 210, 120};
constexpr Colour kDefaultCellBackground{52, 52, 60};
constexpr int kGap = 8;

// Paints an opaque rectangle given in top-down coordinates. The loop bounds clip it to the image,
// so a rectangle partly or wholly outside is harmless.
void FillRect(Image& image, int x, int yTop, int w, int h, Colour c) {
    for (int y = std::max(0, yTop); y < std::min<int>(image.height, yTop + h); ++y) {
        uint8_t* row = image.Row(image.height - 1 - static_cast<uint32_t>(y));
        for (int i = std::max(0, x); i < std::min<int>(image.width, x + w); ++i) {
            uint8_t* p = row + i * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
}

// Text cut to fit a width, with "..." when shortened.
std::string Fit(const std::string& text, int width, int scale) {
    if (TextWidth(text, scale) <= width) return text;
    // Characters are dropped from the end until the text and its dots fit. If even the dots are
    // too wide, t runs empty and "..." is returned all the same.
    std::string t = text;
    while (!t.empty() && TextWidth(t + "...", scale) > width) t.pop_back();
    return t + "...";
}

// Seconds on the steady clock, which has no meaningful zero: only differences between two calls
// count.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SheetGroup SweepCells(const ParameterTable& table, const std::string& name) {
    const host::ParameterInfo* row = table.Find(name);
    if (!row) {
        // The resolver's message names the closest parameter.
        table.Resolve(Assignment{name, "0", "--sweep"});
        // Keeps the null row from being used below should Resolve return without throwing.
        throw RenderError("--sweep: unknown parameter \"" + name + "\"");
    }
    if (row->options.empty())
        throw RenderError("--sweep: " + row->name + " is not an option parameter (try Palette or Material)");
    SheetGroup group;
    const std::string shownName = row->hasDisplayName ? row->displayName : row->name;
    for (const host::ParameterOption& option : row->options) {
        SheetCell cell;
        cell.label = shownName + ": " + option.label;
        // The setting uses the parameter's own name and the option's label, while the cell's label
        // prefers the display name.
        cell.look.push_back(Assignment{row->name, option.label, "--sweep"});
        group.push_back(std::move(cell));
    }
    return group;
}

SheetGroup PresetCells(const std::vector<std::string>& files) {
    SheetGroup group;
    for (const std::string& file : files) {
        SheetCell cell;
        std::string label = BaseName(file);
        const size_t dot = label.find_last_of('.');
        // Only the last extension goes, so "warm.v2.txt" becomes "warm.v2". A dot in first place
        // is kept, or a name such as ".look" would leave an empty label.
        if (dot != std::string::npos && dot > 0) label.erase(dot);
        cell.label = label;
        cell.look = ReadPresetFile(PresetPath(file));
        group.push_back(std::move(cell));
    }
    return group;
}

// All cells share one size, the greatest width and the greatest height among the pictures; a
// smaller picture sits in its cell's top left corner with the background showing around it.
Image ComposeSheet(const std::string& title, const std::vector<SheetGroup>& groups, int columns, Colour cellBackground) {
    uint32_t cellW = 0, cellH = 0;
    size_t widest = 0;
    for (const SheetGroup& g : groups) {
        widest = std::max(widest, g.size());
        for (const SheetCell& c : g) {
            cellW = std::max(cellW, c.picture.width);
            cellH = std::max(cellH, c.picture.height);
        }
    }
    // The automatic count follows the largest group, held between 1 and 6. The lower limit also
    // keeps the divisions below from dividing by zero when there are no cells.
    if (columns <= 0) columns = static_cast<int>(std::min<size_t>(6, std::max<size_t>(1, widest)));
    int rows = 0;
    // Rounded up for each group separately, because a group never shares a row with the next: with
    // 6 columns, groups of 4 and 9 cells take 1 + 2 = 3 rows.
    for (const SheetGroup& g : groups) rows += static_cast<int>((g.size() + columns - 1) / columns);

    const int labelScale = cellH >= 160 ? 2 : 1;
    const int labelHeight = TextHeight(labelScale) + 8;
    const int titleScale = 2;
    const int titleHeight = title.empty() ? 0 : TextHeight(titleScale) + 2 * kGap;
    // One row of six 320x180 cells with a title comes to 8 + 6 * 328 = 1976 pixels wide and 30 + 8
    // + (180 + 22 + 8) = 248 high.
    const int width = kGap + columns * (static_cast<int>(cellW) + kGap);
    const int height = titleHeight + kGap + rows * (static_cast<int>(cellH) + labelHeight + kGap);

    Image sheet;
    sheet.Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    FillRect(sheet, 0, 0, width, height, kSheetColour);
    if (!title.empty()) DrawText(sheet, kGap, kGap, Fit(title, width - 2 * kGap, titleScale), titleScale, kTitleColour);

    int row = 0;
    for (const SheetGroup& g : groups) {
        for (size_t i = 0; i < g.size(); ++i) {
            const int col = static_cast<int>(i % columns);
            const int r = row + static_cast<int>(i / columns);
            const int x = kGap + col * (static_cast<int>(cellW) + kGap);
            const int yTop = titleHeight + kGap + r * (static_cast<int>(cellH) + labelHeight + kGap);
            const SheetCell& cell = g[i];
            FillRect(sheet, x, yTop, static_cast<int>(cellW), static_cast<int>(cellH), cellBackground);
            // Premultiplied picture over the cell background, row by row.
            const Image& p = cell.picture;
            for (uint32_t y = 0; y < p.height; ++y) {
                const uint8_t* src = p.Row(p.height - 1 - y);
                uint8_t* dst = sheet.Row(sheet.height - 1 - static_cast<uint32_t>(yTop) - y) + x * 4;
                for (uint32_t k = 0; k < p.width; ++k, src += 4, dst += 4) {
                    // The picture's colours are already multiplied by alpha, so only the
                    // background is scaled, and 127 is added to round to nearest. Colour 100 at
                    // alpha 128 over background 52 gives 100 + (52 * 127 + 127) / 255 = 126. The
                    // limit of 255 catches a colour brighter than its alpha allows.
                    const uint32_t keep = 255u - src[3];
                    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::min<uint32_t>(255, src[c] + (dst[c] * keep + 127) / 255));
                }
            }
            DrawText(sheet, x + 2, yTop + static_cast<int>(cellH) + 4, Fit(cell.label, static_cast<int>(cellW) - 4, labelScale),
                     labelScale, kLabelColour);
        }
        row += static_cast<int>((g.size() + columns - 1) / columns);
    }
    return sheet;
}

int RunContactSheet(const Options& o) {
    if (ExtensionOf(o.output) != "png") throw RenderError("output " + o.output + ": a contact sheet is a .png picture");
    // Checked before the input and the plugin are opened, so a refused path costs no rendering.
    CheckOutputPath(o.output, o.overwrite);
    std::vector<SheetGroup> groups;
    if (!o.cells.empty()) groups.push_back(PresetCells(o.cells));

    std::unique_ptr<FrameSource> source = OpenInput(o);
    const uint32_t cellW = o.width ? o.width : 320, cellH = o.height ? o.height : 180;
    const double rate = o.rate > 0 ? o.rate : (source->FrameRate() > 0 ? source->FrameRate() : 30.0);
    double at = o.at;
    // A negative time means none was chosen: the built-in performer is shown at 2.95 s, a file at
    // its middle, or at 0 when it reports no duration.
    if (at < 0) at = o.input.empty() ? 2.95 : (source->Duration() > 0 ? source->Duration() / 2 : 0);
    source->Configure(cellW, cellH, rate);
    // Times become frame numbers at the chosen rate. At 2 s with 1 s of warm-up and 30 frames a
    // second, last is 60 and first is 30; a warm-up reaching before the start is cut at frame 0.
    const int64_t last = static_cast<int64_t>(std::llround(at * rate));
    const int64_t first = std::max<int64_t>(0, last - static_cast<int64_t>(std::llround(o.warmup * rate)));

    PluginHost host(DefaultPluginPath(o));
    // The first instance also reads the table the sweeps need.
    std::vector<std::unique_ptr<EffectRun>> runs;
    runs.push_back(std::make_unique<EffectRun>(host, cellW, cellH));
    for (const std::string& sweep : o.sweeps) groups.push_back(SweepCells(host.Table(), sweep));
    const std::vector<ParameterSetting> base = ResolveSettings(host.Table(), o.settings, o);
    // These pointers lead into the groups' vectors, so no group or cell may be added or removed
    // from here until the pictures have been read back.
    std::vector<SheetCell*> cells;
    for (SheetGroup& g : groups)
        for (SheetCell& c : g) cells.push_back(&c);
    while (runs.size() < cells.size()) runs.push_back(std::make_unique<EffectRun>(host, cellW, cellH));
    for (size_t i = 0; i < cells.size(); ++i) {
        // The command line's settings go in first and the cell's look second, so the look wins
        // where both set the same parameter.
        runs[i]->Apply(base);
        runs[i]->Apply(ResolveSettings(host.Table(), cells[i]->look, o));
    }

    // Both ends are rendered: frames 30 to 60 make 31, of which 30 are warm-up.
    const int64_t frames = last - first + 1;
    Progress progress(frames * static_cast<int64_t>(cells.size()), ProgressWanted(o));
    FrameStats stats;
    Image input;
    const double started = Now();
    for (int64_t i = first; i <= last; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The start offset moves only the position in the input; the plugin's clock gets t without
        // it.
        if (!source->FrameAt(o.start + t, input))
            throw RenderError(source->Broken().empty()
                                  ? "input " + source->Describe() + " ends before --at " + ShortNumber(at)
                                  : source->Broken() + ", before --at " + ShortNumber(at));
        for (size_t c = 0; c < cells.size(); ++c) {
            ThrowIfInterrupted();
            const double frameStart = Now();
            const double pluginSeconds = runs[c]->Process(input, t, o.bpm);
            // Earlier frames only build up each instance's state. The read-back falls inside the
            // timed span, so it counts towards the frame time but not the plugin's.
            if (i == last) runs[c]->ReadResult(cells[c]->picture);
            stats.Add(Now() - frameStart, pluginSeconds);
            progress.Update(stats.frames);
        }
    }
    progress.Close();
    for (const auto& r : runs)
        if (!r->ContractProblem().empty()) {
            Warn("the plugin broke the host GL contract: " + r->ContractProblem());
            break;
        }
    // The cells hold their own pictures by now, so the instances can go; host is still needed for
    // its name.
    runs.clear();

    char title[256];
    std::snprintf(title, sizeof title, "%s - %s at %.2f s", host.Name().c_str(),
                  o.input.empty() ? "built-in performer" : BaseName(o.input).c_str(), at);
    const Image sheet = ComposeSheet(title, groups, o.columns, o.backgroundSet ? o.background : kDefaultCellBackground);
    // The PNG is written to a temporary path, and Commit is reached only after the write has
    // succeeded.
    PendingFile file(o.output);
    if (!host::WritePng(file.TempPath(), sheet.width, sheet.height, sheet.rgba))
        throw RenderError("output " + o.output + ": cannot be written");
    file.Commit(o.overwrite);
    if (!o.quiet) {
        std::fprintf(stderr,
                     "tavlin-render: %s: %zu cells of %ux%u at %.2f s after %lld warm-up frames, sheet %ux%u, %.1f s; %s\n",
                     o.output.c_str(), cells.size(), cellW, cellH, at, static_cast<long long>(frames - 1), sheet.width,
                     sheet.height, Now() - started, TimingText(stats).c_str());
    }
    return 0;
}

}  // namespace render

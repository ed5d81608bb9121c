/*
 * Turns the command line into one Options value and holds the help text that describes it.
 * ParseOptions walks the arguments once from left to right, and small helpers convert the text of
 * numbers, switches, times and sizes, each naming the option in its error. Single values are
 * overwritten when an option is repeated, while settings, sweeps and cells pile up in the order
 * given. Checks that involve more than one option wait until the walk is over, since options may
 * come in any order. Bad input leaves by a thrown RenderError, so a caller gets a complete Options
 * or none at all.
 */
#include "tools/render/Options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/render/Layout.h"
#include "tools/render/RenderError.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/parseutils.h>
}

namespace render {

namespace {

// Reads the whole of text as a finite double and holds it to a lower bound; callers that need an
// upper bound or a whole number test for that themselves. allowEqualMin decides whether the bound
// itself passes: with min 0, "-crf 0" is accepted and "-r 0" is refused.
double Number(const std::string& option, const std::string& text, double min, bool allowEqualMin) {
    // strtod sets errno on a range error but never clears it, so a stale ERANGE from earlier code
    // would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Comparing end with the end of the string refuses trailing text: "30fps" stops at the "f".
    // strtod also accepts "inf" and "nan", which isfinite turns away; a NaN would otherwise slip
    // past the bound below, because every comparison with it is false.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        throw RenderError(option + ": \"" + text + "\" is not a number");
    if (v < min || (!allowEqualMin && v == min))
        throw RenderError(option + ": " + text + " must be " + (allowEqualMin ? "at least " : "more than ") +
                          ShortNumber(min));
    return v;
}

// The words are matched exactly and in lower case, so "On" or "true" is an error rather than being
// taken for off.
bool OnOff(const std::string& option, const std::string& text) {
    if (text == "on" || text == "1" || text == "yes") return true;
    if (text == "off" || text == "0" || text == "no") return false;
    throw RenderError(option + ": expected on or off, got \"" + text + "\"");
}

// Seconds in every form FFmpeg takes for a duration ("12.5", "90s",
// "1500ms", "[-][HH:]MM:SS[.m]"), from 0 up.
double Seconds(const std::string& option, const std::string& text) {
    // libavutil reports the time in whole microseconds, so anything finer is lost here.
    int64_t microseconds = 0;
    // The last argument, 1, asks for a duration; with 0 the text would be read as a calendar date
    // and time.
    if (text.empty() || av_parse_time(&microseconds, text.c_str(), 1) < 0)
        throw RenderError(option + ": \"" + text + "\" is not a number of seconds or a time ([HH:]MM:SS[.m])");
    // The parser accepts a leading minus, so the sign has to be tested after a successful parse.
    // Zero passes, and an option that cannot use it, such as -t, refuses it itself.
    if (microseconds < 0) throw RenderError(option + ": " + text + " must be at least 0");
    // AV_TIME_BASE is 1000000 and the cast keeps the division in floating point: "1500ms" arrives
    // as 1500000 and leaves as 1.5, where integer division would give 1.
    return static_cast<double>(microseconds) / AV_TIME_BASE;
}

// WIDTHxHEIGHT or one of FFmpeg's size names (hd720, 4k, ntsc, vga ...).
void Size(const std::string& option, const std::string& text, uint32_t& w, uint32_t& h) {
    // Built before parsing because three separate tests below throw the same message.
    const std::string bad = option + ": expected WIDTHxHEIGHT from 1x1 to 16384x16384 or a size name such as hd720, got \"" +
                            text + "\"";
    // Parsed into locals so that w and h keep their old values if a later test throws.
    int fw = 0, fh = 0;
    if (text.empty() || av_parse_video_size(&fw, &fh, text.c_str()) < 0) throw RenderError(bad);
    // libavutil takes any one character between the numbers; here "64y36"
    // is a typo, not a size. (No size name starts and ends with a digit.)
    const bool numeric = std::isdigit(static_cast<unsigned char>(text.front())) &&
                         std::isdigit(static_cast<unsigned char>(text.back()));
    // The character test applies only to text that starts and ends with a digit, so names such as
    // "hd720" or "4k", which hold other letters, are not refused by it.
    if (numeric && text.find_first_not_of("0123456789x") != std::string::npos) throw RenderError(bad);
    // Each side is limited on its own: 16384x16384 passes and 16385x1 does not.
    if (fw > 16384 || fh > 16384) throw RenderError(bad);
    w = static_cast<uint32_t>(fw);
    h = static_cast<uint32_t>(fh);
}

}  // namespace

// The text is written by hand and nothing ties it to the parser, so a new option or a changed
// default has to be entered here as well. It starts right after the opening bracket to avoid a
// blank first line, and inside the raw string a closing bracket directly followed by a double
// quote would end it early.
std::string UsageText() {
    return R"(usage: tavlin-render [-i INPUT] -o OUTPUT [options]

Puts footage through an FFGL effect plugin (Vey Tavlin by default) as a live
host does, and writes the result. Without -i the input is the built-in
performer (1280x720, 30 fps, 4 seconds).

Input and output
  -i FILE             video, image, or image sequence ("frames/%04d.png")
  -o FILE             by extension: .mp4 (H.264 over --background), .mov
                      (ProRes 4444 with alpha), .webm (VP9 with alpha), .gif,
                      .png (one picture; a sequence when it holds %d, else
                      NAME_0001.png ... for more than one frame)
                      A still input (one image file) to a .png without %d
                      gives one picture: the effect runs --warmup seconds
                      (default 1.5) so its fields and fragments settle, and
                      the last frame is written; -t, -to or -frames:v render
                      that many frames instead, as for any input
  -y / -n             overwrite an existing output / never (the default)
  -s WxH              output size (default: the input's); FFmpeg's size names
                      work too (hd720, hd1080, 4k, vga, ntsc ...)
  -r FPS              output frame rate (default: the input's)
  -framerate FPS      frame rate of an image-sequence input (default 25)
  -ss TIME            start this far into the input; TIME as FFmpeg takes it:
                      seconds (12.5, 90s, 1500ms) or [HH:]MM:SS[.m]
  -t TIME             render this long;  -to TIME  stop at this input time
  -frames:v N         render N frames (also -vframes N)
  -crf N              quality of H.264 / VP9 (lower is better)
  --background COLOUR what MP4 is composited over (default black): black,
                      white, grey, #RRGGBB or r,g,b; a GIF is see-through
                      where the picture's alpha is under one half unless
                      given a background
  --gif-palette frame|clip  a palette of 256 colours for every frame (default),
                      or one for the whole clip (held in memory until its end)
  --gif-dither on|off dither GIF colours (default on)

Keying (which part of the picture is the performer)
                      Footage with alpha is keyed already. An opaque clip is
                      all performer unless keyed:
  --key COLOUR[:SIMILARITY[:BLEND]]
                      key out a green or blue screen with FFmpeg's chromakey
                      filter before the plugin: green, blue or #RRGGBB;
                      similarity 0.01 to 1 (default 0.2), blend 0 to 1
                      (default 0.1), e.g. --key green:0.25:0.1
  --luma-key LEVEL    the plugin's own luma key: what is brighter than LEVEL
                      (0 to 1; 0.3 suits a lit performer before a dark room)
                      is the performer (Mask Source = Luma Key)

Plugin and look
  --plugin FILE       the FFGL plugin (default: the one installed with
                      tavlin-render, or VeyTavlin.so in the build folder)
  --set NAME=VALUE    a parameter by name or display name; options by label
                      or by position from 0 (--set Palette=Mono is
                      --set Palette=3; --set "Material=Gas Fire")
  --preset NAME|FILE  a shipped look by name (neon-fire, gold-sparks,
                      mono-relief) or a text file of NAME=VALUE lines ('#'
                      starts a comment)
                      A number outside a parameter's range is clamped with a
                      warning; an option position past the list is an error
  --strict            make an out-of-range number an error (exit 2) instead
  --bpm N             tempo sent to the plugin (default 120); bar phase follows
                      the output time at four beats a bar
  --demo-clock on|off on (default): FX_DEMO_CLOCK is set so the effect's clock
                      follows the output time; off: the plugin's wall clock
  --list-params       print the plugin's parameters, what each does, and how
                      the frei0r filter's 0..1 maps onto it

Contact sheet (one PNG grid of the same input moment under several looks)
  --sheet             make a contact sheet instead of a video; -s is the cell size
                      (default 320x180)
  --sweep NAME        a cell for every value of option NAME (repeatable)
  --cell FILE         a cell for a preset file (repeatable)
  --at TIME           the input moment shown (default: 2.95 s of the performer,
                      else the middle of the input)
  --warmup TIME       seconds rendered before that moment (default 1.5; also
                      the warm-up of one picture made from a still)
  --columns N         cells per row

Other
  --progress / --no-progress   force the progress bar on or off (default: on
                      when standard error is a terminal)
  -q                  no progress bar, summary line or note; warnings and
                      errors still show
  -h, --help          this text

Exit status: 0 done, 1 the render failed (or its input broke part-way: the
frames before the break are kept), 2 a mistake on the command line (an
unknown option, parameter or label, a bad value, a missing input, an output
that exists without -y ...).
)";
}

// Skips argv[0], so argc must be at least 1. Each pass of the loop handles one option together
// with its value, if it takes one. Throws RenderError at the first argument it cannot accept.
Options ParseOptions(int argc, const char* const* argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string inlineValue;
        bool hasInline = false;
        // Only options with two dashes may carry their value after "=", and the split is at the
        // first one: "--set=Palette=Mono" becomes "--set" with the value "Palette=Mono". "-crf=20"
        // stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                // Kept apart from the text so that "--bpm=" counts as an empty value, which Number
                // then refuses, instead of swallowing the next argument.
                hasInline = true;
            }
        }
        // Call this at most once per option, because without an inline value it moves i on and a
        // second call would eat the following argument. The next argument is taken even when it
        // starts with a dash, so "-ss -5" reaches Seconds and is refused there as negative.
        auto value = [&]() -> std::string {
            if (hasInline) return inlineValue;
            if (i + 1 >= args.size()) throw RenderError(arg + " needs a value");
            return args[++i];
        };
        // Options without a value call this first, so "--sheet=off" is an error instead of quietly
        // switching the sheet on.
        auto flag = [&]() {
            if (hasInline) throw RenderError(arg + " takes no value");
        };

        if (arg == "-i") o.input = value();
        else if (arg == "-o") o.output = value();
        else if (arg == "-y") { flag(); o.overwrite = true; }
        else if (arg == "-n") { flag(); o.overwrite = false; }
        else if (arg == "-s" || arg == "--size") Size(arg, value(), o.width, o.height);
        else if (arg == "-r" || arg == "--rate") o.rate = Number(arg, value(), 0, false);
        else if (arg == "-framerate") o.inputRate = Number(arg, value(), 0, false);
        else if (arg == "-ss") o.start = Seconds(arg, value());
        else if (arg == "-t") {
            // The duration is stricter than other times: Seconds lets 0 through, but a render of
            // no length is refused here.
            o.duration = Seconds(arg, value());
            if (o.duration <= 0) throw RenderError("-t: the duration must be more than 0");
        } else if (arg == "-to") o.end = Seconds(arg, value());
        else if (arg == "-frames:v" || arg == "-vframes" || arg == "-frames") {
            // Going through a double means "1e3" is accepted as 1000, while 2.5 fails the floor
            // test instead of being cut to 2 by the cast.
            const double n = Number(arg, value(), 1, true);
            if (n != std::floor(n)) throw RenderError(arg + ": expected a whole number of frames");
            o.frames = static_cast<int64_t>(n);
        } else if (arg == "-crf") {
            const double n = Number(arg, value(), 0, true);
            if (n != std::floor(n) || n > 63) throw RenderError("-crf: expected a whole number from 0 to 63");
            o.crf = static_cast<int>(n);
        } else if (arg == "--background") {
            // Held in a variable because both the parser and the error message need the text, and
            // value() must not be called twice.
            const std::string v = value();
            if (!ParseColour(v.c_str(), o.background))
                throw RenderError("--background: \"" + v + "\" is not a colour (black, #RRGGBB or r,g,b)");
            // Records that a colour was given at all, so an explicit "black" can be told from the
            // default; the help text makes a GIF's transparency depend on that difference.
            o.backgroundSet = true;
        } else if (arg == "--gif-palette") {
            const std::string v = value();
            if (v != "frame" && v != "clip") throw RenderError("--gif-palette: expected frame or clip, got \"" + v + "\"");
            o.gifPalettePerFrame = v == "frame";
        } else if (arg == "--gif-dither") o.gifDither = OnOff(arg, value());
        else if (arg == "--plugin") o.plugin = value();
        else if (arg == "--set") o.settings.push_back(ParseAssignment(value(), "--set"));
        else if (arg == "--preset") {
            // The preset's lines are added at the point where the option stands, so settings keeps
            // command-line order across --preset, --set and --luma-key.
            const std::vector<Assignment> file = ReadPresetFile(PresetPath(value()));
            o.settings.insert(o.settings.end(), file.begin(), file.end());
        } else if (arg == "--key") o.key = ParseKey(arg, value());
        else if (arg == "--luma-key") {
            // The level is needed in two forms: as a number for the range test and the clash with
            // --key, and as the original text for the plugin setting.
            const std::string level = value();
            o.lumaKey = Number(arg, level, 0, true);
            if (o.lumaKey > 1) throw RenderError("--luma-key: " + level + " must be at most 1");
            // The plugin's own key, set where the option stands so a later --set still wins.
            o.settings.push_back({"Mask_Source", "Luma Key", "--luma-key"});
            // The level goes in beside the mask source as a pair; without the entry above, the
            // plugin would not be told to use its luma key.
            o.settings.push_back({"Luma_Key", level, "--luma-key"});
        } else if (arg == "--strict") { flag(); o.strict = true; }
        else if (arg == "--bpm") o.bpm = Number(arg, value(), 0, false);
        else if (arg == "--demo-clock") o.demoClock = OnOff(arg, value());
        else if (arg == "--sheet") { flag(); o.sheet = true; }
        else if (arg == "--sweep") o.sweeps.push_back(value());
        else if (arg == "--cell") o.cells.push_back(value());
        else if (arg == "--at") o.at = Seconds(arg, value());
        else if (arg == "--warmup") {
            o.warmup = Seconds(arg, value());
            // Tells a warm-up that was asked for from the default, even when both have the same
            // length.
            o.warmupSet = true;
        }
        else if (arg == "--columns") {
            // Number refuses anything below 1, so a sheet cannot be asked for with 0 columns, and
            // the floor test refuses 2.5.
            const double n = Number(arg, value(), 1, true);
            if (n != std::floor(n)) throw RenderError("--columns: expected a whole number");
            o.columns = static_cast<int>(n);
        } else if (arg == "--progress") { flag(); o.progress = ProgressMode::Always; }
        else if (arg == "--no-progress") { flag(); o.progress = ProgressMode::Never; }
        else if (arg == "-q" || arg == "--quiet") { flag(); o.quiet = true; }
        else if (arg == "--list-params") { flag(); o.listParams = true; }
        else if (arg == "-h" || arg == "--help" || arg == "-help") { flag(); o.help = true; }
        else if (!arg.empty() && arg[0] == '-') throw RenderError("unknown option " + arg + " (--help lists them)");
        else throw RenderError("unexpected argument \"" + arg + "\" (the output is given with -o)");
    }
    // Help and the parameter list need no output, so they return before the checks below. The loop
    // has already run to its end, so "--help --bogus" still fails on the unknown option.
    if (o.help || o.listParams) return o;
    if (o.output.empty()) throw RenderError("no output given (-o FILE)");
    // A negative lumaKey stands for "not given", so "--luma-key 0" counts as a choice and clashes
    // with --key too.
    if (o.key.active && o.lumaKey >= 0)
        throw RenderError("--key and --luma-key are two ways of keying; choose one");
    if (o.key.active && o.input.empty())
        throw RenderError("--key keys footage given with -i; the built-in performer is keyed already");
    // Tested here because -to may stand before -ss. Both are times in the input, so "-ss 3 -to 3"
    // leaves nothing to render and is refused; a negative end means -to was not used.
    if (o.end >= 0 && o.end <= o.start) throw RenderError("-to: the end must come after the start (-ss)");
    // This test and the next hold the sheet and its cells together: either one without the other
    // is an error. --columns and --at are accepted without --sheet.
    if (o.sheet && o.cells.empty() && o.sweeps.empty())
        throw RenderError("--sheet needs cells: --sweep NAME or --cell FILE");
    if (!o.sheet && (!o.cells.empty() || !o.sweeps.empty()))
        throw RenderError("--sweep and --cell make a contact sheet; add --sheet");
    return o;
}

}  // namespace render

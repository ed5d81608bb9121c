// The renderer's parts in process: command line, parameter resolution against
// the plugin's own table, pixel conversions, the built-in performer, GIF
// colours through libavfilter, progress text, picture names and the sheet layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <tuple>

#include "RenderTestSupport.h"
#include "tools/guide/ParameterGuide.h"
#include "host/HeadlessGL.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/support/TestPlugin.h"
#include "tools/render/BitmapFont.h"
#include "tools/render/ContactSheet.h"
#include "tools/render/GifPalette.h"
#include "tools/render/MediaInput.h"
#include "tools/render/MediaOutput.h"
#include "tools/render/Options.h"
#include "tools/render/Parameters.h"
#include "tools/render/Performer.h"
#include "tools/render/PixelOps.h"
#include "tools/render/Progress.h"
#include "tools/render/RenderError.h"

namespace render {
namespace {

// Puts a program name in front of the arguments, since ParseOptions takes an argv whose first
// entry is the program. The pointers are collected after the insert because inserting can
// reallocate the vector and move the strings they would point into. They stay valid for the call
// because args is a by-value copy that is not touched again.
Options Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tavlin-render");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// Turns a refused command line into its message so that tests can compare text. Arguments that
// parse give "(no error)", which shows up in the failure output instead of an empty string. An
// exception that is not a RenderError passes through and fails the calling test.
std::string ParseError(std::vector<std::string> args) {
    try {
        Parse(std::move(args));
    } catch (const RenderError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(RenderOptions, FollowsFfmpegHabits) {
    // One long command line, so the options are also tested for not disturbing each other. It
    // mixes value forms: 1:30 is read as 90 seconds, the two --set options must both survive in
    // order, and a value may contain a space, as in Gas Fire.
    const Options o = Parse({"-i", "in.mov", "-o", "out.mp4", "-s", "640x360", "-r", "24", "-ss", "1:30", "-t", "2.5",
                             "-frames:v", "12", "-y", "--set", "Palette=Mono", "--set", "Material=Gas Fire", "--bpm",
                             "128", "--demo-clock", "off", "--background", "#102030", "-crf", "20", "--strict"});
    EXPECT_EQ(o.input, "in.mov");
    EXPECT_EQ(o.output, "out.mp4");
    EXPECT_EQ(o.width, 640u);
    EXPECT_EQ(o.height, 360u);
    EXPECT_DOUBLE_EQ(o.rate, 24);
    EXPECT_DOUBLE_EQ(o.start, 90);
    EXPECT_DOUBLE_EQ(o.duration, 2.5);
    EXPECT_EQ(o.frames, 12);
    EXPECT_TRUE(o.overwrite);
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[1].name, "Material");
    EXPECT_EQ(o.settings[1].value, "Gas Fire");
    EXPECT_DOUBLE_EQ(o.bpm, 128);
    EXPECT_FALSE(o.demoClock);
    // The hex pairs of #102030 go to red, green and blue in that order, so red is 0x10 and blue is
    // 0x30. Checking the two ends catches a swapped byte order.
    EXPECT_EQ(o.background.r, 0x10);
    EXPECT_EQ(o.background.b, 0x30);
    EXPECT_EQ(o.crf, 20);
    EXPECT_TRUE(o.strict);

    const Options defaults = Parse({"-o", "x.png"});
    EXPECT_TRUE(defaults.input.empty());
    EXPECT_TRUE(defaults.demoClock);
    EXPECT_DOUBLE_EQ(defaults.bpm, 120);
    EXPECT_FALSE(defaults.overwrite);
    EXPECT_FALSE(defaults.strict);
    // A value may follow as its own argument or after an equals sign, and repeated --sweep options
    // add up. --sheet has to be there, as a sweep without it is refused.
    EXPECT_EQ(Parse({"--sheet", "--sweep", "Palette", "--sweep=Material", "-o", "s.png"}).sweeps.size(), 2u);
}

// Durations and sizes in the forms FFmpeg users type, through libavutil.
TEST(RenderOptions, TimesAndSizesAsFfmpegTakesThem) {
    const std::vector<std::pair<std::string, double>> times = {
        {"12.5", 12.5}, {"90s", 90}, {"1500ms", 1.5}, {"1:30", 90}, {"00:01:02.5", 62.5}, {"1:02:03", 3723}, {"0", 0},
    };
    // Each text goes through both -ss and --at, so the two options must share one reading of time:
    // 1:02:03 is 3600 + 120 + 3 = 3723 seconds. The --at line carries --sheet and --sweep because
    // a sheet without cells is an error of its own.
    for (const auto& [text, seconds] : times) {
        EXPECT_DOUBLE_EQ(Parse({"-o", "a.mp4", "-ss", text}).start, seconds) << text;
        EXPECT_DOUBLE_EQ(Parse({"-o", "s.png", "--sheet", "--sweep", "Palette", "--at", text}).at, seconds) << text;
    }
    EXPECT_DOUBLE_EQ(Parse({"-o", "a.mp4", "-to", "2:00.25"}).end, 120.25);
    EXPECT_DOUBLE_EQ(Parse({"-o", "a.mp4", "-t", "250ms"}).duration, 0.25);
    EXPECT_DOUBLE_EQ(Parse({"-o", "a.png", "--warmup", "2s"}).warmup, 2);

    const std::vector<std::tuple<std::string, uint32_t, uint32_t>> sizes = {
        {"640x360", 640, 360}, {"hd720", 1280, 720}, {"hd1080", 1920, 1080}, {"nhd", 640, 360},
        {"4k", 4096, 2160},    {"ntsc", 720, 480},   {"vga", 640, 480},      {"16384x1", 16384, 1},
    };
    // The names mean fixed pixel sizes, and 4k is 4096 wide here, not 3840. 16384x1 tests both
    // limits at once, the longest side and the shortest; 16385 is refused in the next test.
    for (const auto& [text, w, h] : sizes) {
        const Options o = Parse({"-o", "a.png", "-s", text});
        EXPECT_EQ(o.width, w) << text;
        EXPECT_EQ(o.height, h) << text;
    }
    const Options gif = Parse({"-o", "a.gif", "--gif-palette", "clip", "--gif-dither", "off"});
    EXPECT_FALSE(gif.gifPalettePerFrame);
    EXPECT_FALSE(gif.gifDither);
    const Options gifDefaults = Parse({"-o", "a.gif"});
    EXPECT_TRUE(gifDefaults.gifPalettePerFrame);
    EXPECT_TRUE(gifDefaults.gifDither);
}

TEST(RenderOptions, BadArgumentsNameTheProblem) {
    // Each entry pairs a command line with a part of the message it must produce. Apart from the
    // first, they all name an output, so that its absence is not the error reported. Where a
    // keying value is itself under test, -i is given too, because --key without footage is refused
    // for that reason.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-i", "a.mov"}, "no output given (-o FILE)"},
        {{"-o", "a.mp4", "-s", "12x"}, "-s: expected WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "-s", "0x10"}, "-s: expected WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "-r", "0"}, "-r: 0 must be more than 0"},
        {{"-o", "a.mp4", "-t", "soon"}, "-t: \"soon\" is not a number"},
        {{"-o", "a.mp4", "-frames:v", "2.5"}, "-frames:v: expected a whole number of frames"},
        {{"-o", "a.mp4", "--set", "Palette"}, "--set: expected NAME=VALUE, got \"Palette\""},
        {{"-o", "a.mp4", "--demo-clock", "maybe"}, "--demo-clock: expected on or off"},
        {{"-o", "a.mp4", "--background", "teal"}, "--background: \"teal\" is not a colour"},
        {{"-o", "a.mp4", "--frobnicate"}, "unknown option --frobnicate"},
        {{"-o", "a.mp4", "extra"}, "unexpected argument \"extra\""},
        {{"-o", "a.mp4", "-i"}, "-i needs a value"},
        {{"-o", "s.png", "--sheet"}, "--sheet needs cells"},
        {{"-o", "s.png", "--sweep", "Palette"}, "add --sheet"},
        {{"-o", "a.mp4", "-ss", "5", "-to", "4"}, "-to: the end must come after the start"},
        {{"-o", "a.mp4", "-ss", "-5"}, "-ss: -5 must be at least 0"},
        {{"-o", "a.mp4", "-t", "0"}, "-t: the duration must be more than 0"},
        {{"-o", "a.mp4", "-t", "1:2:3:4"}, "-t: \"1:2:3:4\" is not a number of seconds or a time"},
        {{"-o", "a.mp4", "-to", ""}, "-to: \"\" is not a number of seconds or a time"},
        {{"-o", "a.mp4", "--at", "noon"}, "--at: \"noon\" is not a number of seconds or a time"},
        {{"-o", "a.mp4", "-s", "16385x16"}, "-s: expected WIDTHxHEIGHT from 1x1 to 16384x16384"},
        {{"-o", "a.mp4", "-s", "hd721"}, "or a size name such as hd720, got \"hd721\""},
        {{"-o", "a.mp4", "-s", "64,36"}, "-s: expected WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "-s", "-64x36"}, "-s: expected WIDTHxHEIGHT"},
        {{"-o", "a.gif", "--gif-palette", "scene"}, "--gif-palette: expected frame or clip, got \"scene\""},
        {{"-o", "a.gif", "--gif-dither", "lots"}, "--gif-dither: expected on or off, got \"lots\""},
        {{"-i", "a.mp4", "-o", "b.mp4", "--luma-key", "1.5"}, "--luma-key: 1.5 must be at most 1"},
        {{"-i", "a.mp4", "-o", "b.mp4", "--key", "green", "--luma-key", "0.3"}, "choose one"},
        {{"-o", "b.mp4", "--key", "green"}, "--key keys footage given with -i"},
    };
    // The expected text is searched for inside the message, not compared whole, so wording around
    // it can change without breaking a case. A command line that parses gives "(no error)", which
    // contains none of the expected texts.
    for (const auto& [args, expected] : cases) {
        const std::string error = ParseError(args);
        EXPECT_NE(error.find(expected), std::string::npos) << "expected \"" << expected << "\", got \"" << error << "\"";
    }
}

// What reaches FFmpeg's filter graph from --key is only ever a colour and two
// numbers parsed here; anything else is refused with the accepted forms.
TEST(RenderOptions, KeysAreParsedIntoAColourAndTwoNumbers) {
    const struct {
        const char* text;
        uint32_t rgb;
        double similarity, blend;
        const char* described;
    } good[] = {
        {"green", 0x00FF00, 0.2, 0.1, "green (#00FF00, similarity 0.2, blend 0.1)"},
        {"blue:0.3", 0x0000FF, 0.3, 0.1, "blue (#0000FF, similarity 0.3, blend 0.1)"},
        {"#1a2B3c:1:0", 0x1A2B3C, 1, 0, "#1A2B3C, similarity 1, blend 0"},
    };
    // Parts left out take the defaults, similarity 0.2 and blend 0.1: blue:0.3 sets the first and
    // keeps the second. Describe puts a named colour's name before the bracketed values, while a
    // hex colour stands alone, written in capitals whatever case was typed.
    for (const auto& c : good) {
        const KeySpec key = Parse({"-i", "a.mp4", "-o", "b.mp4", "--key", c.text}).key;
        EXPECT_TRUE(key.active) << c.text;
        EXPECT_EQ(key.rgb, c.rgb) << c.text;
        EXPECT_DOUBLE_EQ(key.similarity, c.similarity) << c.text;
        EXPECT_DOUBLE_EQ(key.blend, c.blend) << c.text;
        EXPECT_EQ(key.Describe(), c.described);
    }
    // The refused forms cover a name in the wrong case, hex colours of five and eight digits,
    // similarities on both sides of 0.01 to 1, a negative blend, a part too many, filter-graph
    // separators, nan and an empty value. The whole message is compared, so the rejected text must
    // be quoted back unchanged.
    for (const char* bad : {"purple", "Green", "#00FF0", "#00FF00FF", "#GG0000", "green:0", "green:0.005", "green:1.5", "green:0.2:-1",
                            "green:0.2:0.1:0.1", "green:0.2,drawtext=text=x", "green;null", "green:nan", ""}) {
        EXPECT_EQ(ParseError({"-i", "a.mp4", "-o", "b.mp4", "--key", bad}),
                  std::string("--key: expected green, blue or #RRGGBB, then optionally :SIMILARITY (0.01 to 1) "
                              "and :BLEND (0 to 1), got \"") + bad + "\"")
            << bad;
    }
    // The plugin's own key, placed where the option stands: a later --set wins.
    const Options luma = Parse({"-i", "a.mp4", "-o", "b.mp4", "--set", "Luma_Key=0.5", "--luma-key", "0.3", "--set",
                                "Mask_Source=0"});
    // --luma-key counts as two settings, so the list is 1 + 2 + 1 = 4 long: the first --set, then
    // Mask_Source and Luma_Key from --luma-key, then the last --set. The order matters because a
    // later entry for the same parameter takes over.
    ASSERT_EQ(luma.settings.size(), 4u);
    EXPECT_EQ(luma.settings[1].name, "Mask_Source");
    EXPECT_EQ(luma.settings[1].value, "Luma Key");
    EXPECT_EQ(luma.settings[2].name, "Luma_Key");
    EXPECT_EQ(luma.settings[2].value, "0.3");
    EXPECT_EQ(luma.settings[3].value, "0");
}

// Opaque green-screen footage read with --key: the screen's pixels become
// transparent and the performer's stay opaque; a key of another colour, or
// none, leaves the frame opaque (all performer).
TEST(RenderKeying, TheKeyColourBecomesTransparentAndThePerformerStays) {
    rendertest::TempDir dir;
    const std::string clip = dir / "greenscreen.mp4";
    // The helper returns its error as text, so comparing with an empty string makes the reason
    // appear when the clip cannot be written.
    ASSERT_EQ(rendertest::WriteGreenScreenClip(clip), "");
    // Alpha counts over the block's inside and over the screen away from it
    // (a pixel or two of the edge is chroma-subsampled and blended).
    struct Counts {
        int blockOpaque = 0, blockTotal = 0, screenClear = 0, screenTotal = 0;
    };
    // Decodes one frame with the given key and sorts its pixels by where they lie. The source is
    // configured with size and rate before a frame is asked for. The checks inside are EXPECT
    // because googletest's ASSERT macros return without a value, which a lambda returning Counts
    // cannot do.
    auto count = [&](const KeySpec& key) {
        const std::unique_ptr<FrameSource> source = OpenMedia(clip, 0, key);
        source->Configure(64, 36, 25);
        Image frame;
        EXPECT_TRUE(source->FrameAt(0.2, frame));
        Counts c;
        for (int y = 0; y < 36; ++y) {
            const int top = 35 - y;  // rows are stored bottom first
            for (int x = 0; x < 64; ++x) {
                const uint8_t alpha = frame.Row(static_cast<uint32_t>(y))[x * 4 + 3];
                // Inside starts two pixels within the block and screen starts more than three
                // pixels beyond it. With the block's left edge at L, columns L-3 to L+1 belong to
                // neither and are not counted, so blended edge pixels cannot upset the exact
                // totals.
                const bool inside = x >= rendertest::kGreenBlockLeft + 2 &&
                                    x < rendertest::kGreenBlockLeft + rendertest::kGreenBlockWidth - 2 &&
                                    top >= rendertest::kGreenBlockTop + 2 &&
                                    top < rendertest::kGreenBlockTop + rendertest::kGreenBlockHeight - 2;
                const bool screen = x < rendertest::kGreenBlockLeft - 3 ||
                                    x >= rendertest::kGreenBlockLeft + rendertest::kGreenBlockWidth + 3 ||
                                    top < rendertest::kGreenBlockTop - 3 ||
                                    top >= rendertest::kGreenBlockTop + rendertest::kGreenBlockHeight + 3;
                if (inside) {
                    ++c.blockTotal;
                    // The comparison adds 1 or 0. Only full opacity counts for the block and only
                    // full transparency for the screen, so a key that leaves a faint tint fails as
                    // well.
                    c.blockOpaque += alpha == 255;
                } else if (screen) {
                    ++c.screenTotal;
                    c.screenClear += alpha == 0;
                }
            }
        }
        return c;
    };
    const Counts green = count(ParseKey("--key", "green"));
    // The totals must be above zero first; otherwise the equalities below would hold as 0 == 0
    // even if no pixel had been looked at.
    ASSERT_GT(green.blockTotal, 0);
    ASSERT_GT(green.screenTotal, 0);
    EXPECT_EQ(green.blockOpaque, green.blockTotal) << "the performer is keyed away";
    EXPECT_EQ(green.screenClear, green.screenTotal) << "the green screen stays";
    // A default KeySpec is inactive and stands for reading without --key. Neither it nor a blue
    // key may clear a single green pixel, which shows that the transparency above came from the
    // matching colour.
    for (const KeySpec& other : {KeySpec(), ParseKey("--key", "blue")}) {
        SCOPED_TRACE(other.active ? "blue key" : "no key");
        const Counts c = count(other);
        EXPECT_EQ(c.blockOpaque, c.blockTotal);
        EXPECT_EQ(c.screenClear, 0);
    }
    // The footage is the same in both calls, so whether a source reports alpha depends here on the
    // key. Left out, the third argument means no key.
    EXPECT_FALSE(OpenMedia(clip, 0)->HasAlpha());
    EXPECT_TRUE(OpenMedia(clip, 0, ParseKey("--key", "green"))->HasAlpha());
}

// The README's parameter table is the guide's: a row per parameter with its
// display name, what it does, typical values and what it depends on.
TEST(RenderGuide, TheReadmeTableCarriesEveryExplanation) {
    const std::string readme = rendertest::ReadFile(README_PATH);
    ASSERT_FALSE(readme.empty());
    // The count is pinned so that a note added or dropped is noticed here. It agrees with the
    // parameter indices resolved further down, which reach 26 when counted from 0.
    ASSERT_EQ(guide::Notes().size(), 27u);
    for (const guide::ParameterNote& note : guide::Notes()) {
        std::string shown = note.name;
        // Names are kept with underscores but the table shows spaces, so Tile_Size is looked up in
        // a row beginning "| Tile Size |".
        std::replace(shown.begin(), shown.end(), '_', ' ');
        // The row is matched character for character, spacing included. An empty dependsOn is
        // shown as a dash, and since the pointer is dereferenced to find that out, a note without
        // dependencies needs an empty string, not null. The text stops at the opening of a further
        // column, whose content is not checked.
        const std::string row = "| " + shown + " | " + note.what + " | " + note.typical + " | " +
                                (*note.dependsOn ? note.dependsOn : "\u2014") + " | ";
        EXPECT_NE(readme.find(row), std::string::npos) << "README.md has no row " << row;
    }
}

TEST(RenderPresets, LinesCommentsQuotesAndLineNumbers) {
    rendertest::TempDir dir;
    // Saved by a Windows editor: a byte-order mark before the first name.
    rendertest::WriteTextFile(dir / "look.txt",
                              "\xEF\xBB\xBFPalette = Neon # the cyan borders\n# a look\n\n  Material=\"Gas # Fire\"\n"
                              "Tile_Size=0.08#tight\n");
    // Of the five lines in the file, the comment and the blank one give no assignment, which
    // leaves three. Values lose surrounding blanks and a trailing comment, even when the '#'
    // touches the value as in 0.08#tight.
    const std::vector<Assignment> look = ReadPresetFile(dir / "look.txt");
    ASSERT_EQ(look.size(), 3u);
    EXPECT_EQ(look[0].name, "Palette");
    EXPECT_EQ(look[0].value, "Neon");
    EXPECT_EQ(look[1].value, "Gas # Fire") << "a '#' inside quotes is part of the value";
    EXPECT_EQ(look[2].value, "0.08");
    EXPECT_EQ(look[2].origin, dir / "look.txt:5");
    // A folder must be refused as a UsageError with exactly this text. Another exception type
    // would leave the try block uncaught and fail the test.
    try {
        ReadPresetFile(dir.Path());
        FAIL() << "no error for a folder";
    } catch (const UsageError& e) {
        EXPECT_EQ(std::string(e.what()), "preset " + dir.Path() + " is a folder, not a preset file");
    }

    // The first line is valid, yet the whole file is refused for the second. The message gives the
    // line as 2, so numbering starts at 1.
    rendertest::WriteTextFile(dir / "bad.txt", "Palette=Neon\n=3\n");
    try {
        ReadPresetFile(dir / "bad.txt");
        FAIL() << "no error for a line without a name";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.txt:2: no parameter name"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ReadPresetFile(dir / "missing.txt"), RenderError);
}

// Shows that each shipped file can be read and holds at least one assignment. Names and values are
// not resolved against the plugin's table here, so a misspelt parameter in a preset would still
// pass this test.
TEST(RenderPresets, ShippedPresetsAreWellFormed) {
    for (const char* name : {"gold-sparks.txt", "neon-fire.txt", "mono-relief.txt"}) {
        const std::vector<Assignment> look = ReadPresetFile(std::string(PRESET_FOLDER) + "/" + name);
        EXPECT_FALSE(look.empty()) << name;
    }
}

// The real plugin's table, display names included, read through an instance.
class RenderParameters : public ::testing::Test {
protected:
    // Builds the shared state once, in the order it depends on: GL context, library, Initialise,
    // then a temporary instance whose handle is used to read the table. The instance is destroyed
    // when this function returns, while the table lives on for the tests. If a step fails, table
    // stays null and SetUp reports it.
    static void SetUpTestSuite() {
        gl = std::make_unique<host::HeadlessGL>();
        library = std::make_unique<host::PluginLibrary>();
        if (!gl->Create(4, 1, false) || !library->Open(testsupport::PluginPath())) return;
        library->Initialise();
        host::PluginInstance instance(*library, 64, 36);
        if (instance.IsValid()) table = std::make_unique<ParameterTable>(library->Parameters(instance.Handle()));
    }
    // Takes things down in reverse, with the library deinitialised before it is released and the
    // GL context going last, so that the plugin still has it while shutting down. The checks allow
    // for SetUpTestSuite having returned early.
    static void TearDownTestSuite() {
        table.reset();
        if (library && library->IsOpen()) library->Deinitialise();
        library.reset();
        gl.reset();
    }
    // Runs before each test. A fatal failure in SetUp makes googletest skip the test body, so no
    // test dereferences a null table.
    void SetUp() override { ASSERT_TRUE(table) << "the plugin's table could not be read"; }

    // Gives the assignment the origin "--set", which is why the messages expected below begin with
    // "--set:". Without a policy argument, a number outside the range is clamped and described in
    // warning, if one is passed.
    static ParameterSetting Resolve(const std::string& name, const std::string& value, std::string* warning = nullptr) {
        return table->Resolve(Assignment{name, value, "--set"}, warning);
    }
    // Plays the part for parameters that ParseError plays for options: the message of a refusal,
    // or "(no error)" when the value was accepted.
    static std::string Error(const std::string& name, const std::string& value) {
        try {
            Resolve(name, value);
        } catch (const RenderError& e) {
            return e.what();
        }
        return "(no error)";
    }

    // Static because googletest creates a new fixture object for each test, while loading the
    // plugin is needed once for the suite.
    static std::unique_ptr<host::HeadlessGL> gl;
    static std::unique_ptr<host::PluginLibrary> library;
    static std::unique_ptr<ParameterTable> table;
};
std::unique_ptr<host::HeadlessGL> RenderParameters::gl;
std::unique_ptr<host::PluginLibrary> RenderParameters::library;
std::unique_ptr<ParameterTable> RenderParameters::table;

TEST_F(RenderParameters, NamesDisplayNamesAndLooseSpellingsFindTheSameParameter) {
    // Case, spaces, hyphens and underscores make no difference to a name, so all five spellings
    // must reach index 1.
    for (const char* name : {"Tile_Size", "Tile Size", "tile size", "TILE-SIZE", "tilesize"})
        EXPECT_EQ(Resolve(name, "0.08").index, 1u) << name;
    EXPECT_EQ(Resolve("Render Scale", "50%").index, 26u);
    EXPECT_EQ(Resolve("Studio_3D", "1").index, 16u);
}

TEST_F(RenderParameters, OptionsByLabelOrIndexNumbersInsideTheRangeAsGiven) {
    // The index column is the parameter's place in the table, while expected is the value sent to
    // the plugin, which for an option is its position: Gas Fire is 7. The shown text is rebuilt,
    // not echoed, so "gold frame" comes back as Gold Frame, 2 as Neon, and 1e-1 as 0.1.
    const struct {
        const char* name;
        const char* value;
        uint32_t index;
        float expected;
        const char* shown;
    } cases[] = {
        {"Palette", "Mono", 0, 3, "Mono"},         {"Palette", "gold frame", 0, 1, "Gold Frame"},
        {"Palette", "2", 0, 2, "Neon"},            {"Material", "Gas Fire", 20, 7, "Gas Fire"},
        {"Material", "sand_dust", 20, 10, "Sand Dust"}, {"Mask_Source", "Luma Key", 24, 1, "Luma Key"},
        {"Render_Scale", "75%", 26, 2, "75%"},     {"Tile_Size", "0.08", 1, 0.08f, "0.08"},
        {"Drift_Angle", " 90 ", 10, 90, "90"},     {"Shuffle", "1e-1", 7, 0.1f, "0.1"},
    };
    for (const auto& c : cases) {
        const ParameterSetting s = Resolve(c.name, c.value);
        EXPECT_EQ(s.index, c.index) << c.name << "=" << c.value;
        EXPECT_FLOAT_EQ(s.value, c.expected) << c.name << "=" << c.value;
        EXPECT_EQ(s.shown, c.shown) << c.name << "=" << c.value;
    }
}

TEST_F(RenderParameters, NumbersOutsideTheRangeAreClampedWithAWarningOrRefused) {
    // 1e40 is too large for a float but not for a double, so it still counts as a number and is
    // clamped to 0.4. The next test has 1e999, which overflows a double too and is refused as not
    // a number.
    const struct {
        const char* name;
        const char* value;
        float expected;
        const char* shown;
        std::string warning;  // empty when inside
    } cases[] = {
        {"Inertia", "3", 2, "2", "--set: Inertia=3 is outside its range 0 .. 2; using 2"},
        {"Inertia", "2", 2, "2", ""},
        {"Inertia", "-0.5", 0, "0", "--set: Inertia=-0.5 is outside its range 0 .. 2; using 0"},
        {"Tile_Size", "1e40", 0.4f, "0.4", "--set: Tile_Size=1e40 is outside its range 0.02 .. 0.4; using 0.4"},
        // Ends that a float cannot hold exactly are still inside.
        {"Tile_Size", "0.02", 0.02f, "0.02", ""},
        {"Motion_Decay", "0.99", 0.99f, "0.99", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Filled beforehand so that the cases without a warning prove that Resolve empties the
        // string, and does not just leave it alone.
        std::string warning = "left from before";
        const ParameterSetting s = Resolve(c.name, c.value, &warning);
        EXPECT_FLOAT_EQ(s.value, c.expected);
        EXPECT_EQ(s.shown, c.shown);
        EXPECT_EQ(warning, c.warning);

        const Assignment a{c.name, c.value, "--set"};
        // The same assignment is resolved again under the strict policy. A value inside the range
        // must give the same result there, and has no refusal to test.
        if (c.warning.empty()) {
            EXPECT_FLOAT_EQ(table->Resolve(a, nullptr, RangePolicy::Refuse).value, c.expected);
            continue;
        }
        // The strict message is the warning without its ending: "--set: Inertia=3 is outside its
        // range 0 .. 2 (--strict)". ADD_FAILURE is used because it records the failure and lets
        // the remaining cases run, where FAIL would leave the test.
        try {
            table->Resolve(a, nullptr, RangePolicy::Refuse);
            ADD_FAILURE() << "not refused";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.warning.substr(0, c.warning.find("; using")) + " (--strict)");
        }
    }
}

TEST_F(RenderParameters, BadNamesLabelsAndNumbersAreRefusedWithTheChoices) {
    // Colour is not close enough to a known name to be suggested, so the message points to
    // --list-params. Palete lacks one letter, so the nearest name is offered instead.
    EXPECT_EQ(Error("Colour", "Red"), "--set: unknown parameter \"Colour\" (--list-params shows the plugin's parameters)");
    EXPECT_EQ(Error("Palete", "Mono"), "--set: unknown parameter \"Palete\"; did you mean \"Palette\"?");
    const std::string palettes = "(0 Classic, 1 Gold Frame, 2 Neon, 3 Mono, 4 Pastel)";
    // The message opens its bracket before the word "options", so substr(1) drops the list's own
    // opening bracket and keeps the closing one.
    EXPECT_EQ(Error("Palette", "Plaid"), "--set: Palette has no option \"Plaid\" (options: " + palettes.substr(1));
    EXPECT_NE(Error("Palette", "").find("Palette has no option \"\""), std::string::npos);
    // A number is a position in the list: past either end, or between two
    // positions, it is refused with the positions listed, never clamped,
    // also without --strict.
    for (const char* number : {"5", "75", "-1", "2.5"})
        EXPECT_EQ(Error("Palette", number),
                  std::string("--set: Palette=") + number + ": a number picks an option by its position, 0 to 4 " + palettes)
            << number;
    // The option is labelled 75%, so a bare 75 is not that label. It is read as a position, lies
    // past the last one, 3, and is refused, not guessed at.
    EXPECT_NE(Error("Render_Scale", "75").find("Render_Scale=75: a number picks an option by its position, 0 to 3 "
                                                "(0 Auto, 1 Full, 2 75%, 3 50%)"),
              std::string::npos);
    // Blanks around a number are accepted, as " 90 " showed earlier, but a blank between digits is
    // not. The whole text must be one finite number, so an unfinished 0x and nan fail as well.
    for (const char* bad : {"big", "", "0.1.2", "1e999", "nan", "0x", "5 5"})
        EXPECT_EQ(Error("Tile_Size", bad), std::string("--set: Tile_Size: \"") + bad + "\" is not a number") << bad;
}

TEST_F(RenderParameters, SweepsMakeACellPerOptionValue) {
    // Cells come in option order with the label "Parameter: Option". Each carries one assignment
    // that resolves back to its own option, so cell 7 gives value 7. The parameter name may be
    // spelt loosely, but one without an option list, like Tile_Size, cannot be swept.
    const SheetGroup materials = SweepCells(*table, "Material");
    ASSERT_EQ(materials.size(), 12u);
    EXPECT_EQ(materials[0].label, "Material: None");
    EXPECT_EQ(materials[7].label, "Material: Gas Fire");
    ASSERT_EQ(materials[7].look.size(), 1u);
    EXPECT_FLOAT_EQ(table->Resolve(materials[7].look[0]).value, 7.0f);
    EXPECT_EQ(SweepCells(*table, "palette").size(), 5u);
    EXPECT_THROW(SweepCells(*table, "Tile_Size"), RenderError);
    EXPECT_THROW(SweepCells(*table, "Nothing"), RenderError);
}

TEST(RenderPixels, PremultiplyUnpremultiplyAndCompositeWithRowsFlipped) {
    // Two rows top-down: red half transparent, then white opaque / clear.
    const uint8_t straight[] = {255, 0, 0, 128, 10, 20, 30, 0, 255, 255, 255, 255, 200, 100, 50, 51};
    Image image;
    image.Resize(2, 2);
    // The 8 is the number of bytes in a row, two pixels of four. Colours are scaled by alpha: 200
    // at alpha 51 becomes 200 * 51 / 255 = 40, and a pixel with alpha 0 loses its colour
    // altogether.
    PremultiplyFlip(straight, 8, image);
    // Bottom row first: the file's second row comes first in memory.
    const uint8_t expectedPremultiplied[] = {255, 255, 255, 255, 40, 20, 10, 51, 128, 0, 0, 128, 0, 0, 0, 0};
    EXPECT_EQ(image.rgba, std::vector<uint8_t>(std::begin(expectedPremultiplied), std::end(expectedPremultiplied)));

    uint8_t back[16];
    // The second flip restores the top-down order, so results line up with the input by index.
    // Dividing by alpha cannot bring back what rounding removed, hence the tolerance of 2. Bytes 4
    // to 6 are the colour of the clear pixel and come back as 0, not 10, 20, 30.
    UnpremultiplyFlip(image, back);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 5 || i == 6) EXPECT_EQ(back[i], 0) << i;  // colour of a clear pixel is gone
        else EXPECT_NEAR(back[i], straight[i], 2) << i;
    }
    uint8_t over[16];
    // The background fills whatever alpha leaves open, and the result is opaque. Over blue, the
    // half-transparent red gets 255 * 127 / 255 = 127 of blue, and the last pixel gets 10 + 204 =
    // 214.
    CompositeFlip(image, Colour{0, 0, 255}, over);
    const uint8_t expectedOver[] = {128, 0, 127, 255, 0, 0, 255, 255, 255, 255, 255, 255, 40, 20, 214, 255};
    EXPECT_EQ(std::vector<uint8_t>(over, over + 16), std::vector<uint8_t>(std::begin(expectedOver), std::end(expectedOver)));

    // Every premultiplied value survives a round trip through straight alpha.
    Image all;
    all.Resize(256, 256);
    // Row a holds alpha a, and c stops at a because a premultiplied colour cannot exceed its
    // alpha. That makes 256 * 257 / 2 = 32896 pairs. For example, 1 at alpha 2 becomes 127 or 128
    // in straight form, and either one rounds back to 1.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c <= a; ++c) {
            uint8_t* p = all.Row(static_cast<uint32_t>(a)) + c * 4;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(c);
            p[3] = static_cast<uint8_t>(a);
        }
    std::vector<uint8_t> rows(256 * 256 * 4);
    UnpremultiplyFlip(all, rows.data());
    Image again;
    again.Resize(256, 256);
    PremultiplyFlip(rows.data(), 256 * 4, again);
    // Equality is exact here, unlike the tolerance above, since this direction starts from
    // premultiplied values. Both conversions flip the rows, so the two flips cancel out.
    EXPECT_EQ(again.rgba, all.rgba);
}

TEST(RenderPixels, ColourNames) {
    // Three forms are accepted: hex, where 80 is 128, three decimal channels from 0 to 255, and
    // names in any case. That is looser than --key, where Green with a capital is refused. The
    // same variable is reused, so each check reads the colour parsed just before it.
    Colour c;
    EXPECT_TRUE(ParseColour("#FF8000", c));
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 128);
    EXPECT_TRUE(ParseColour("10,20,30", c));
    EXPECT_EQ(c.b, 30);
    EXPECT_TRUE(ParseColour("White", c));
    EXPECT_EQ(c.g, 255);
    EXPECT_FALSE(ParseColour("300,0,0", c));
    EXPECT_FALSE(ParseColour("#12345", c));
    EXPECT_FALSE(ParseColour("1,2,3,4", c));
}

// The picture is sized before drawing, because DrawPerformer gets its dimensions from the image it
// is handed. The default is 16:9, the aspect that the pose checks below use as well.
Image DrawAt(double t, uint32_t w = 320, uint32_t h = 180) {
    Image image;
    image.Resize(w, h);
    DrawPerformer(t, image);
    return image;
}

TEST(RenderPerformerFigure, DeterministicPremultipliedKeyedAndSoftEdged) {
    const Image a = DrawAt(1.37), b = DrawAt(1.37);
    EXPECT_EQ(a.rgba, b.rgba);
    int clear = 0, solid = 0, soft = 0;
    std::set<int> lumas;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const uint8_t alpha = a.rgba[i + 3];
        // In premultiplied pixels no colour channel may be larger than alpha. ASSERT stops at the
        // first pixel that breaks this, so a wrong picture does not print thousands of failures.
        for (int c = 0; c < 3; ++c) ASSERT_LE(a.rgba[i + c], alpha) << "not premultiplied at " << i / 4;
        clear += alpha == 0;
        solid += alpha == 255;
        soft += alpha > 0 && alpha < 255;
        // Brightness is weighted 3, 6 and 1 tenths for red, green and blue. Only opaque pixels are
        // counted, since premultiplied edge pixels are darkened by their alpha and would add
        // levels that do not come from shading.
        if (alpha == 255) lumas.insert((a.rgba[i] * 3 + a.rgba[i + 1] * 6 + a.rgba[i + 2]) / 10);
    }
    EXPECT_GT(clear, 320 * 180 / 2) << "the background is keyed out";
    EXPECT_GT(solid, 2000);
    EXPECT_GT(soft, 200) << "the silhouette has a soft edge";
    EXPECT_GT(lumas.size(), 120u) << "shading and texture give the body structure";
}

TEST(RenderPerformerFigure, StandsStillWalksTurnsAndSwingsFast) {
    const double aspect = 16.0 / 9.0;
    // Still moments: identical pictures.
    EXPECT_EQ(DrawAt(0.1).rgba, DrawAt(0.6).rgba);
    EXPECT_EQ(DrawAt(3.4).rgba, DrawAt(3.95).rgba);
    EXPECT_TRUE(PerformerPoseAt(0.3, aspect).still);
    EXPECT_FALSE(PerformerPoseAt(1.5, aspect).still);
    // Walks right in the first half, back left in the second.
    EXPECT_GT(PerformerPoseAt(2.4, aspect).head.x - PerformerPoseAt(0.5, aspect).head.x, 0.3);
    // The differences are signed: the head moves to larger x on the way out and to smaller x on
    // the way back. The yaw checks below follow the same rule, a quarter turn positive for the
    // walk right and negative for the return.
    EXPECT_LT(PerformerPoseAt(6.4, aspect).head.x - PerformerPoseAt(4.5, aspect).head.x, -0.3);
    // Turns side-on to walk, and back to the camera.
    EXPECT_NEAR(PerformerPoseAt(1.5, aspect).yaw, M_PI / 2, 1e-9);
    EXPECT_NEAR(PerformerPoseAt(3.0, aspect).yaw, 0, 1e-9);
    EXPECT_NEAR(PerformerPoseAt(5.5, aspect).yaw, -M_PI / 2, 1e-9);
    // Windmill: the hands move several frame heights a second.
    double fastest = 0;
    for (double t = 2.5; t < 3.3; t += 1.0 / 30) {
        const PerformerPose p0 = PerformerPoseAt(t, aspect), p1 = PerformerPoseAt(t + 1.0 / 30, aspect);
        // The distance between two poses 1/30 second apart, times 30, is a speed per second. The
        // limit of 3.0 therefore asks for a step of more than a tenth of the frame height between
        // two frames, somewhere in the stretch sampled.
        fastest = std::max(fastest, std::hypot(p1.handA.x - p0.handA.x, p1.handA.y - p0.handA.y) * 30);
    }
    EXPECT_GT(fastest, 3.0);
    // The cycle repeats without a jump.
    EXPECT_EQ(DrawAt(0.2).rgba, DrawAt(8.2).rgba);
}

// One picture through libavfilter's palettegen and paletteuse as the GIF
// output sets them up; the palette's colours of every pixel, 0xAARRGGBB.
std::vector<uint32_t> ThroughGifPalette(const std::vector<uint8_t>& rgba, int width, int height, bool dither,
                                        bool transparent, int* colours = nullptr) {
    GifPaletteSettings settings;
    settings.width = width;
    settings.height = height;
    settings.dither = dither;
    settings.transparent = transparent;
    GifPalette palette(settings);
    // Push, Close and Pull come in this order: Close marks the end of the input, so the filter
    // need not wait for another picture before giving out this one.
    palette.Push(rgba.data(), 0);
    palette.Close();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint32_t> out;
    if (palette.Pull(frame)) {
        EXPECT_EQ(frame->format, AV_PIX_FMT_PAL8);
        // In libavutil's PAL8 format, data[0] holds one index per pixel and data[1] holds the
        // palette as 32-bit words. Reading an entry through its index gives the pixel's final
        // colour and alpha.
        const uint32_t* entries = reinterpret_cast<const uint32_t*>(frame->data[1]);
        std::set<uint8_t> used;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are stepped by linesize, not width, because FFmpeg may pad each row for
                // alignment.
                const uint8_t index = frame->data[0][y * frame->linesize[0] + x];
                used.insert(index);
                out.push_back(entries[index]);
            }
        // Counts the palette entries that pixels really use, not the size of the palette.
        if (colours) *colours = static_cast<int>(used.size());
        av_frame_unref(frame);
    }
    // Also asked when the first Pull gave nothing. In that case out stays empty, and the size
    // checks in the test below catch it before any pixel is read.
    EXPECT_FALSE(palette.Pull(frame)) << "one picture in, more than one out";
    av_frame_free(&frame);
    return out;
}

TEST(RenderGif, FewColoursStayExactManyStayCloseAndTransparentPixelsStayTransparent) {
    std::vector<uint8_t> few(64 * 16 * 4);
    // Seven colours repeat along the picture. The factors keep each channel within a byte: for k =
    // 6 they give 216, 75 and 180.
    for (size_t i = 0; i < few.size(); i += 4) {
        const int k = static_cast<int>(i / 4) % 7;
        few[i] = static_cast<uint8_t>(k * 36);
        few[i + 1] = static_cast<uint8_t>(255 - k * 30);
        few[i + 2] = static_cast<uint8_t>(k * k * 5);
        few[i + 3] = 255;
    }
    // A smooth gradient of 4096 colours.
    std::vector<uint8_t> many(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &many[(y * 64 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>(255 - x * 2);
            p[3] = 255;
        }
    // The gradient with its left half under half alpha and its right half over it.
    std::vector<uint8_t> keyed = many;
    // Left-half alphas run from 0 to 99, all below 128, and include fully clear pixels; the right
    // half has 200. The colours are those of the gradient, so the right half can still be measured
    // against them.
    for (size_t p = 0; p < keyed.size() / 4; ++p) keyed[p * 4 + 3] = (p % 64) < 32 ? static_cast<uint8_t>(p % 100) : 200;

    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither ? "dithered" : "not dithered");
        int colours = 0;
        // Seven colours fit into the palette, so each pixel must keep its exact value. Dithering
        // must not change this, since there is no rounding error for it to spread.
        const std::vector<uint32_t> exact = ThroughGifPalette(few, 64, 16, dither, false, &colours);
        ASSERT_EQ(exact.size(), 64u * 16);
        EXPECT_EQ(colours, 7);
        for (size_t p = 0; p < exact.size(); ++p) {
            const uint32_t c = exact[p];
            EXPECT_EQ((c >> 16) & 255, few[p * 4]);
            EXPECT_EQ((c >> 8) & 255, few[p * 4 + 1]);
            EXPECT_EQ(c & 255, few[p * 4 + 2]);
        }

        const std::vector<uint32_t> close = ThroughGifPalette(many, 64, 64, dither, false, &colours);
        ASSERT_EQ(close.size(), 64u * 64);
        // A gradient of 4096 colours has to be reduced, so most of the palette should be in use.
        // The error adds up three channels, so the limit of 12 per pixel is about 4 per channel.
        EXPECT_GT(colours, 200);
        double error = 0;
        for (size_t p = 0; p < close.size(); ++p) {
            const uint32_t c = close[p];
            EXPECT_EQ(c >> 24, 255u) << "an opaque output has a transparent pixel";
            error += std::abs(static_cast<int>((c >> 16) & 255) - many[p * 4]) +
                     std::abs(static_cast<int>((c >> 8) & 255) - many[p * 4 + 1]) +
                     std::abs(static_cast<int>(c & 255) - many[p * 4 + 2]);
        }
        EXPECT_LT(error / close.size(), 12.0);

        const std::vector<uint32_t> cut = ThroughGifPalette(keyed, 64, 64, dither, true);
        ASSERT_EQ(cut.size(), 64u * 64);
        size_t wrong = 0;
        error = 0;
        for (size_t p = 0; p < cut.size(); ++p) {
            const bool seeThrough = (p % 64) < 32;
            // GIF transparency is all or nothing, so each alpha must come out as 0 or 255.
            // Mismatches are counted and checked once at the end, which avoids a message for each
            // pixel.
            wrong += (cut[p] >> 24) != (seeThrough ? 0u : 255u);
            if (!seeThrough)
                error += std::abs(static_cast<int>((cut[p] >> 16) & 255) - keyed[p * 4]) +
                         std::abs(static_cast<int>((cut[p] >> 8) & 255) - keyed[p * 4 + 1]) +
                         std::abs(static_cast<int>(cut[p] & 255) - keyed[p * 4 + 2]);
        }
        EXPECT_EQ(wrong, 0u) << "pixels under half alpha must be transparent, the rest opaque";
        // Only the opaque right half added to the error, so the mean is taken over half of the
        // pixels.
        EXPECT_LT(error / (cut.size() / 2), 12.0);
    }
    // Dithering is what the option turns on: it changes the gradient's pixels.
    EXPECT_NE(ThroughGifPalette(many, 64, 64, true, false), ThroughGifPalette(many, 64, 64, false, false));
}

TEST(RenderProgress, LineShowsFramesRateAndTimeLeft) {
    // The bar is 24 characters wide, so 6 of 24 frames fill six, followed by the arrow. Six frames
    // in 3 seconds is 2 fps, and the 18 still to come need 9 seconds.
    EXPECT_EQ(ProgressLine(6, 24, 3.0), "[######>.................] 6/24 frames  2.0 fps  0:09 left");
    EXPECT_EQ(ProgressLine(24, 24, 12.0), "[########################] 24/24 frames  2.0 fps  0:00 left");
    // A total of -1 means the length is unknown: the bar stays empty, and the last figure is the
    // time spent, 2.5 seconds rounded to 0:03, with no "left".
    EXPECT_EQ(ProgressLine(5, -1, 2.5), "[........................] 5 frames  2.0 fps  0:03");
    EXPECT_EQ(ClockText(3725), "1:02:05");
    EXPECT_EQ(ClockText(-1), "0:00");
    FrameStats stats;
    // Both arguments are in seconds, first the whole frame and then the plugin's share; results
    // are in milliseconds. The averages are (200 + 400) / 2 = 300 and (150 + 350) / 2 = 250.
    stats.Add(0.2, 0.15);
    stats.Add(0.4, 0.35);
    EXPECT_DOUBLE_EQ(stats.AverageMs(), 300);
    EXPECT_DOUBLE_EQ(stats.WorstMs(), 400);
    EXPECT_DOUBLE_EQ(stats.PluginMs(), 250);
}

TEST(RenderOutput, KindsAndPictureNames) {
    EXPECT_EQ(OutputKindOf("a/b.MP4"), OutputKind::Mp4);
    EXPECT_EQ(OutputKindOf("b.mov"), OutputKind::Mov);
    EXPECT_EQ(OutputKindOf("b.webm"), OutputKind::WebM);
    EXPECT_EQ(OutputKindOf("b.gif"), OutputKind::Gif);
    EXPECT_EQ(OutputKindOf("b.png"), OutputKind::Png);
    EXPECT_THROW(OutputKindOf("b.avi"), RenderError);
    EXPECT_THROW(OutputKindOf("noextension"), RenderError);
    // The last argument is the number of pictures, or -1 in the case without a known total. A
    // pattern is filled in with the picture's number. A plain name is kept for a single picture
    // and gets _0003 added when there are more, so that pictures do not overwrite each other.
    // Anything but one whole-number placeholder is refused.
    EXPECT_EQ(PngFrameName("out/f_%04d.png", 7, 10), "out/f_0007.png");
    EXPECT_EQ(PngFrameName("out/%d.png", 12, -1), "out/12.png");
    EXPECT_EQ(PngFrameName("out/still.png", 1, 1), "out/still.png");
    EXPECT_EQ(PngFrameName("out/clip.png", 3, 40), "out/clip_0003.png");
    EXPECT_THROW(PngFrameName("out/%s.png", 1, 1), RenderError);
    EXPECT_THROW(PngFrameName("out/%d_%d.png", 1, 1), RenderError);
}

TEST(RenderSheet, GroupsStartNewRowsAndCellsAreLabelled) {
    // Green 7 with blue 200 marks a pixel as belonging to a cell, and red tells which cell. This
    // lets the test find the cells in the finished sheet without knowing its margins.
    auto cell = [](const std::string& label, uint8_t shade) {
        SheetCell c;
        c.label = label;
        c.picture.Resize(40, 20);
        for (size_t i = 0; i < c.picture.rgba.size(); i += 4) {
            c.picture.rgba[i] = shade;
            c.picture.rgba[i + 1] = 7;
            c.picture.rgba[i + 2] = 200;
            c.picture.rgba[i + 3] = 255;
        }
        return c;
    };
    const std::vector<SheetGroup> groups = {{cell("a", 10), cell("b", 20), cell("c", 30)}, {cell("d", 40), cell("e", 50)}};
    const Image sheet = ComposeSheet("Title", groups, 0, Colour{0, 0, 0});
    // Where each cell's colour appears, in top-down picture coordinates.
    struct Box {
        // Starts inside out, so the first pixel found sets both corners. A cell that never appears
        // keeps these values and fails the size check below.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    };
    Box boxes[5];
    for (uint32_t row = 0; row < sheet.height; ++row) {
        const int y = static_cast<int>(sheet.height - 1 - row);
        for (uint32_t x = 0; x < sheet.width; ++x) {
            const uint8_t* p = sheet.Row(row) + x * 4;
            if (p[1] != 7 || p[2] != 200) continue;
            // Red 10 to 50 maps to boxes 0 to 4, for example 30 / 10 - 1 = 2. Shades must stay
            // multiples of ten in that range, or the index would leave the array.
            Box& b = boxes[p[0] / 10 - 1];
            b.x0 = std::min(b.x0, static_cast<int>(x));
            b.x1 = std::max(b.x1, static_cast<int>(x));
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
        }
    }
    for (const Box& b : boxes) {
        // The measured size must equal the 40 by 20 picture, so a cell that was scaled, cropped or
        // partly covered is caught.
        EXPECT_EQ(b.x1 - b.x0 + 1, 40);
        EXPECT_EQ(b.y1 - b.y0 + 1, 20);
    }
    // Three columns; the second group starts a row of its own, under the first.
    EXPECT_EQ(boxes[0].y0, boxes[2].y0);
    EXPECT_GT(boxes[1].x0, boxes[0].x1);
    EXPECT_GT(boxes[2].x0, boxes[1].x1);
    EXPECT_EQ(boxes[3].x0, boxes[0].x0);
    EXPECT_GT(boxes[3].y0, boxes[0].y1);
    EXPECT_EQ(boxes[4].y0, boxes[3].y0);
    // A label under each cell: glyph pixels in the strip below it; none in the title gap of a cell.
    for (const Box& b : boxes) {
        int lit = 0;
        // Looks at the eleven rows under the cell, within its width, and counts bright pixels as
        // text; the sheet's background is black. The row is turned back from top-down to the
        // stored order before reading.
        for (int y = b.y1 + 1; y < b.y1 + 12; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const uint8_t* p = sheet.Row(sheet.height - 1 - static_cast<uint32_t>(y)) + x * 4;
                lit += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        EXPECT_GT(lit, 4);
    }
    EXPECT_GT(boxes[0].y0, TextHeight(2)) << "the title sits above the cells";
}

TEST(RenderFont, GlyphsAreDistinctAndTextIsMeasured) {
    // 23 is 4 * 6 - 1: six pixels for each character, without the gap after the last. The scale
    // multiplies the finished width, giving 46, and empty text measures 0, not a negative gap.
    EXPECT_EQ(TextWidth("Neon", 1), 23);
    EXPECT_EQ(TextWidth("Neon", 2), 46);
    EXPECT_EQ(TextWidth("", 2), 0);
    std::set<std::vector<bool>> shapes;
    // Codes 33 to 126 are the 94 printable ASCII characters besides the space. Each glyph is read
    // into a bit list, and the set merges equal lists, so a smaller count means that two
    // characters look the same.
    for (char c = 33; c < 127; ++c) {
        std::vector<bool> bits;
        for (int col = 0; col < kGlyphWidth; ++col)
            for (int row = 0; row < kGlyphHeight; ++row) bits.push_back(GlyphPixel(c, col, row));
        shapes.insert(bits);
    }
    EXPECT_EQ(shapes.size(), 94u) << "two printable characters share a glyph";
    EXPECT_TRUE(GlyphPixel('I', 2, 3));
    EXPECT_FALSE(GlyphPixel(' ', 2, 3));
}

}  // namespace
}  // namespace render

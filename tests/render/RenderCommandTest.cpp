// tavlin-render as a user runs it: whole renders through the built plugin,
// and every kind of bad input answered by one error line and a non-zero exit
// with nothing left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "host/Png.h"
#include "tests/support/TestPlugin.h"
#include "tools/guide/ParameterGuide.h"
#include "tools/render/Performer.h"
#include "tools/render/PixelOps.h"

namespace rendertest {
namespace {

// Read once during static initialisation and passed as --plugin by most tests here, so those runs
// do not depend on where the tool looks by itself. The install test leaves it out, because finding
// the plugin unaided is what it checks.
const std::string kPlugin = testsupport::PluginPath();

// Exactly one line on standard error, naming the problem, and the exit code:
// 2 for a command-line mistake, 1 for a failure while running.
void ExpectOneErrorLine(const CommandResult& r, const std::string& expected, int exitCode = 1) {
    // The exit code check lets the function go on, so a wrong code still gets its message
    // examined. The line count below must stop it, since lines[0] is read next. A fatal assertion
    // returns from this helper only, so a table of cases carries on with its next entry.
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // same idiom is used for whole lines further down.
    EXPECT_EQ(lines[0].rfind("tavlin-render: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(expected), std::string::npos) << "expected \"" << expected << "\" in: " << lines[0];
}

// A PNG sequence whose fourth picture is damaged inside its image data.
void WriteSequenceWithCorruptFrame(const std::string& folder) {
    // Numbers start at 1 and have three digits, to suit the pattern f_%03d.png the tests pass as
    // input. A fatal assertion here returns from this function only; the calling test goes on.
    for (int n = 1; n <= 6; ++n) {
        const Picture p = ClipFrame(n, 6, 64, 36);
        char name[64];
        std::snprintf(name, sizeof name, "/f_%03d.png", n);
        ASSERT_TRUE(host::WritePng(folder + name, 64, 36, p.rgba.data(), false));
    }
    // Picture 4 is first written whole and then rewritten, so pictures 1 to 3 decode and the break
    // comes at a known place. Tests count on exactly three good frames before it.
    std::string bytes = ReadFile(folder + "/f_004.png");
    const size_t data = bytes.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    // The first four of the skipped eight bytes are the chunk's name, so the damage begins inside
    // the compressed data. The last 16 bytes stay as they are, room for the 12-byte end chunk and
    // the 4-byte checksum before it. The file therefore still looks like a PNG and fails only when
    // its pixels are decoded. The filler depends on the position alone, which makes the damage the
    // same on every run.
    for (size_t i = data + 8; i < bytes.size() - 16; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
    WriteTextFile(folder + "/f_004.png", bytes);
}

// All the bad inputs are laid out in one folder first, then each case runs the tool once against
// it and the folder's listing is compared with the one taken before. Cases share the folder, so a
// file left by one would also show up in those after it.
TEST(RenderBadInput, EachProblemGivesOneErrorLineAndLeavesNoFile) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteTextFile(dir / "notes.mp4", "these are notes, not a video\n");
    WriteTextFile(dir / "fake.so", "not a shared library\n");
    WriteTextFile(dir / "exists.mp4", "keep me");
    // The third line is the faulty one: the comment and the valid Palette line before it must
    // still be counted, because the expected message says bad.preset:3.
    WriteTextFile(dir / "bad.preset", "# a look\nPalette=Neon\nTile_Size 0.1\n");
    ASSERT_EQ(mkdir((dir / "seq").c_str(), 0755), 0);
    WriteSequenceWithCorruptFrame(dir / "seq");
    // Nothing rendered before the break: nothing to keep.
    ASSERT_EQ(mkdir((dir / "first").c_str(), 0755), 0);
    // The damaged picture becomes number 1 and a sound one number 2, so the pattern finds a
    // sequence but its first frame fails. Unlike a break at frame 4, this must end in a plain
    // error with no output file.
    WriteTextFile(dir / "first/f_001.png", ReadFile(dir / "seq/f_004.png"));
    WriteTextFile(dir / "first/f_002.png", ReadFile(dir / "seq/f_005.png"));
    // Taken after the last fixture is written, so any later difference in the listing comes from a
    // run of the tool.
    const std::vector<std::string> before = dir.Entries();

    // Most cases name this same path and none passes -y. The file must never come into being, or
    // later cases would meet an existing output instead of the problem they are meant to show.
    const std::string out = dir / "out.mp4";
    // Enough frames to reach the damaged fourth picture.
    const std::vector<std::string> quick = {"-s", "64x36", "-frames:v", "5", "--plugin", kPlugin};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
        int exitCode;
    };
    // Exit code 2 goes with what can be told from the arguments and a look at the paths, such as a
    // missing file, a folder or an unknown name. Code 1 goes with what shows only once something
    // is opened or started: notes.mp4 exists but does not decode, fake.so exists but does not
    // load. For options, a bare number is a position and not a label, so Render Scale=75 is
    // refused although a label "75%" exists.
    const std::vector<Case> cases = {
        {"missing input", {"-i", dir / "missing.mov", "-o", out}, "input " + (dir / "missing.mov") + ": no such file", 2},
        {"folder as input", {"-i", dir / "seq", "-o", out}, "is a folder, not a video or image file", 2},
        {"not a video", {"-i", dir / "notes.mp4", "-o", out}, "input " + (dir / "notes.mp4") + " is not a video or image file", 1},
        {"corrupt first frame", {"-i", dir / "first/f_%03d.png", "-o", out}, "frame 1 cannot be decoded", 1},
        {"unknown parameter", {"--set", "Colour=Red", "-o", out}, "unknown parameter \"Colour\"", 2},
        {"misspelt parameter", {"--set", "Tile_Sise=0.1", "-o", out}, "did you mean \"Tile_Size\"?", 2},
        {"option label that does not exist", {"--set", "Palette=Plaid", "-o", out},
         "Palette has no option \"Plaid\" (options: 0 Classic, 1 Gold Frame, 2 Neon, 3 Mono, 4 Pastel)", 2},
        {"value that is not a number", {"--set", "Tile_Size=big", "-o", out}, "Tile_Size: \"big\" is not a number", 2},
        {"bad preset line", {"--preset", dir / "bad.preset", "-o", out}, "bad.preset:3: expected NAME=VALUE", 2},
        {"missing output folder", {"-o", dir / "nowhere/out.mp4"}, "output folder " + (dir / "nowhere") + " does not exist", 2},
        {"output exists without -y", {"-o", dir / "exists.mp4"}, "already exists (use -y to overwrite)", 2},
        {"unknown output kind", {"-o", dir / "out.avi"}, "unknown kind \".avi\"", 2},
        {"not an FFGL plugin", {"-o", out, "--plugin", dir / "fake.so"}, "is not an FFGL plugin", 1},
        {"missing plugin", {"-o", out, "--plugin", dir / "none.so"}, "plugin " + (dir / "none.so") + ": no such file", 2},
        {"instantiation fails", {"-o", out, "--plugin", REFUSING_PLUGIN_PATH}, "failed to instantiate at 64x36 (code 18)", 1},
        {"bad size", {"-s", "64y36", "-o", out}, "-s: expected WIDTHxHEIGHT", 2},
        {"bad frame rate", {"-r", "fast", "-o", out}, "-r: \"fast\" is not a number", 2},
        {"option position past the list", {"--set", "Render Scale=75", "-o", out},
         "Render_Scale=75: a number picks an option by its position, 0 to 3 (0 Auto, 1 Full, 2 75%, 3 50%)", 2},
        {"preset that is a folder", {"--preset", dir / "seq", "-o", out}, "is a folder, not a preset file", 2},
        {"preset name that is not shipped", {"--preset", "neon-fir", "-o", out},
         "preset neon-fir: no such file or shipped look (looks: gold-sparks, mono-relief, neon-fire)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = quick;
        args.insert(args.end(), c.args.begin(), c.args.end());  // later --plugin wins
        ExpectOneErrorLine(RunTavlinRender(args), c.expected, c.exitCode);
        EXPECT_EQ(dir.Entries(), before) << "a failed run left a file behind";
    }
    // The listing compares names only, so an overwritten file would pass it. The contents show
    // that the refused run did not touch the existing output.
    EXPECT_EQ(ReadFile(dir / "exists.mp4"), "keep me");
}

// Keying one's own footage: the summary says which key found the performer;
// an opaque clip without a key gets one note saying it is all performer and
// how to key it (not with -q); with --key green the screen is left empty.
TEST(RenderKeying, TheSummarySaysWhichKeyAndAnUnkeyedOpaqueClipGetsANote) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string clip = dir / "greenscreen.mp4";
    // The clip writers return an error text, empty on success. Comparing with "" prints the reason
    // when a clip cannot be made.
    ASSERT_EQ(WriteGreenScreenClip(clip), "");
    const std::string note = "tavlin-render: note: " + clip +
                             " has no alpha and no key was chosen, so the whole frame is treated as the performer; "
                             "key it with --key green";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each line starts with its entry
        std::string key;                 // in the summary line
    };
    // The order matters: the checks after the loop pick results by position, 0 for the chroma key,
    // 1 for no key and 3 for the luma key. A new case belongs at the end, or those indices must
    // move with it.
    const std::vector<Case> cases = {
        {"chroma key", {"--key", "green"}, {"tavlin-render: "}, "; key: green (#00FF00, similarity 0.2, blend 0.1) through chromakey; "},
        {"no key", {}, {note, "tavlin-render: "}, "; key: none (opaque input: all performer); "},
        {"no key, quiet", {"-q"}, {}, ""},
        {"luma key", {"--luma-key", "0.3"}, {"tavlin-render: "}, "; key: luma 0.3; "},
        {"Full Frame asked for", {"--set", "Scope=Full Frame"}, {"tavlin-render: "}, "; key: none, Full Frame; "},
    };
    std::vector<double> clearScreen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes the same out.mov, hence -y. The format has to carry alpha, because the
        // screen is judged by the alpha of the decoded frames.
        std::vector<std::string> args = {"-y", "-i", clip, "--plugin", kPlugin, "-o", dir / "out.mov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = RunTavlinRender(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        // Fatal because the loop below indexes both lists. The quiet case expects no lines and has
        // an empty key, and that empty key also keeps lines.back() from being called on an empty
        // list.
        ASSERT_EQ(lines.size(), c.lines.size()) << r.err;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        if (!c.key.empty()) {
            EXPECT_NE(lines.back().find(c.key), std::string::npos) << lines.back();
        }

        // The share of the screen (left of the block, every frame) left empty by the plugin.
        const DecodedVideo video = DecodeVideo(dir / "out.mov");
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.frames.size(), 10u);
        // A pixel counts as clear only at alpha 0. The scan stops 4 pixels short of the block, so
        // the block's own edge does not count against the screen. The total grows in the loop
        // header, once for each pixel visited.
        int clear = 0, total = 0;
        for (const Picture& p : video.frames)
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < kGreenBlockLeft - 4; ++x, ++total) clear += p.At(x, y)[3] == 0;
        // A failed assertion in the loop leaves the whole test, so once the loop is done there is
        // one entry for each case and the fixed indices below are valid.
        clearScreen.push_back(static_cast<double>(clear) / total);
    }
    // Keyed, only the odd fragment drifting off the performer crosses the
    // screen; unkeyed, the screen is tiled like the rest.
    EXPECT_GT(clearScreen[0], 0.95) << "the keyed screen is not left empty";
    EXPECT_LT(clearScreen[1], 0.6) << "the unkeyed screen is not tiled";
    EXPECT_LT(clearScreen[3], 0.6) << "the luma key finds the bright green screen as performer";
}

// After cmake --install, the tools run from any folder find their plugin and
// the shipped looks by name (a path still works), and the frei0r filter sits
// with a plugin beside it as FFmpeg, MLT and GStreamer expect.
TEST(RenderInstall, ToolsRunFromAnotherFolderFindPluginAndPresets) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string prefix = dir / "prefix";
    // Installs the existing build tree into the temporary folder, so the test sees the layout a
    // user would get and leaves the system's own folders alone.
    const CommandResult install = RunCommand(CMAKE_PROGRAM, {"--install", VEY_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    // The plugin is expected twice: once under lib/vey-tavlin, where the tool's listing below must
    // report it, and once beside the frei0r filter.
    for (const char* file : {"bin/tavlin-render", "bin/ffgl-params", "lib/vey-tavlin/VeyTavlin.so",
                             "share/vey-tavlin/presets/neon-fire.txt", "lib/frei0r-1/vey_tavlin.so",
                             "lib/frei0r-1/VeyTavlin.so"})
        EXPECT_TRUE(FileExists(prefix + "/" + file)) << file;

    const std::string work = dir / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(WriteGreenScreenClip(work + "/clip.mp4"), "");
    const std::string tool = prefix + "/bin/tavlin-render";
    // No --plugin here, the look is given by name only, and the clip and output are relative to
    // the work folder. The run can succeed only if the tool finds its plugin and presets without
    // help from the current folder.
    const CommandResult render =
        RunCommand(tool, {"-i", "clip.mp4", "--key", "green", "--preset", "neon-fire", "-frames:v", "2", "-o", "out.mp4"}, work);
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(FileExists(work + "/out.mp4"));
    EXPECT_EQ(Lines(render.err).size(), 1u) << render.err;

    const CommandResult list = RunCommand(tool, {"--list-params"}, work);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // The full path is checked so that a plugin found somewhere else, such as in the build tree,
    // does not pass for the installed one.
    EXPECT_NE(list.out.find("(" + prefix + "/lib/vey-tavlin/VeyTavlin.so)"), std::string::npos) << list.out;
    // Every parameter explained, and every option's frei0r positions given.
    std::string unwrapped = list.out;
    // Undoes the line wrapping: a newline and its six-space indent, seven characters, become one
    // space, so each paragraph can be searched for as a single string. Each pass removes one
    // newline and adds none, so the loop ends.
    for (size_t at; (at = unwrapped.find("\n      ")) != std::string::npos;) unwrapped.replace(at, 7, " ");
    for (const guide::ParameterNote& note : guide::Notes())
        EXPECT_NE(unwrapped.find(guide::Paragraph(note)), std::string::npos) << note.name;
    // The positions are spread evenly from 0 to 1, the index divided by the number of options less
    // one. With four options that gives 0, 1/3, 2/3 and 1.
    EXPECT_NE(unwrapped.find("frei0r: Auto (0), Full (0.333333), 75% (0.666667), 50% (1)"), std::string::npos);

    // A preset given as a path, relative to the folder the tool runs in.
    WriteTextFile(work + "/mine.txt", "Palette = Mono  # greys\n");
    // The preset written above has spaces around the equals sign and a comment after the value, so
    // this run also needs the reader to accept both.
    const CommandResult path = RunCommand(tool, {"-i", "clip.mp4", "--preset", "mine.txt", "-frames:v", "1", "-q", "-o", "mine.png"}, work);
    EXPECT_EQ(path.exitCode, 0) << path.err;
    EXPECT_TRUE(FileExists(work + "/mine.png"));

    // Without a plugin beside it, the tool says where it looked and how to name one.
    const std::string lone = dir / "lone";
    ASSERT_EQ(mkdir(lone.c_str(), 0755), 0);
    // Moving the tool away from the installed tree takes the plugin out of its reach. The old path
    // is gone afterwards, so every run through it has to come before this step. The move stays
    // inside one temporary folder, which rename needs, as it cannot cross file systems.
    ASSERT_EQ(std::rename(tool.c_str(), (lone + "/tavlin-render").c_str()), 0);
    const CommandResult missing = RunCommand(lone + "/tavlin-render", {"-i", "clip.mp4", "-o", "x.mp4"}, work);
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
    EXPECT_NE(missing.err.find("no plugin found at "), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("name it with --plugin FILE"), std::string::npos) << missing.err;

    // Asked-for help is a success: it goes to standard output with exit code 0, unlike the usage
    // mistakes above, which go to standard error.
    const CommandResult help = RunCommand(prefix + "/bin/ffgl-params", {"--help"}, work);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ffgl-params PLUGIN", 0), 0u) << help.out;
}

// An input that breaks part-way: the frames rendered before the break make a
// complete, playable file, one warning names the frame where decoding stopped
// (also with -q), and the exit code says the input was incomplete. A contact
// sheet whose moment lies beyond the break says why it cannot be made.
TEST(RenderBrokenInput, KeepsTheFramesRenderedBeforeTheBreak) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir((dir / "seq").c_str(), 0755), 0);
    WriteSequenceWithCorruptFrame(dir / "seq");
    const std::string input = dir / "seq/f_%03d.png";

    // A single video file and a numbered picture sequence are finished in different ways, so both
    // are checked for being cut off cleanly at the break. Each is rendered twice, loud and quiet,
    // which is why the arguments include -y.
    for (const std::string& output : {dir / "kept.mp4", dir / "kept_%d.png"}) {
        SCOPED_TRACE(output);
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = {"-y", "-i", input, "-s", "64x36", "--plugin", kPlugin, "-o", output};
            if (quiet) args.push_back("-q");
            const CommandResult r = RunTavlinRender(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            const std::vector<std::string> lines = Lines(r.err);
            ASSERT_EQ(lines.size(), quiet ? 1u : 2u) << r.err;
            // The text between the opening bracket and the closing part is the decoder's own
            // reason and is left unchecked. Only the start and the end of the line are fixed.
            const std::string warning = "tavlin-render: warning: input " + input + ": frame 4 cannot be decoded (";
            const std::string kept = "); " + output + " ends with the 3 frames rendered before it";
            EXPECT_EQ(lines[0].rfind(warning, 0), 0u) << lines[0];
            EXPECT_GT(lines[0].size(), kept.size());
            // The size check above does not stop the test, so the line may be shorter than the
            // expected ending. Taking the smaller length keeps the start of substr at 0 or above;
            // a plain subtraction would wrap round and make substr throw.
            EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(kept.size(), lines[0].size())), kept) << lines[0];
            if (!quiet) EXPECT_EQ(lines[1].find("tavlin-render: " + output + ": 3 frames 64x36 at 25 fps"), 0u);
        }
    }
    const DecodedVideo video = DecodeVideo(dir / "kept.mp4");
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.frames.size(), 3u);
    // Output numbers start at 1, so three kept frames end at kept_3.png. A kept_4.png would mean
    // the damaged frame had been written too.
    EXPECT_TRUE(FileExists(dir / "kept_3.png"));
    EXPECT_FALSE(FileExists(dir / "kept_4.png"));

    // At 25 frames a second, 0.2 s is the sixth picture, which the sequence does have, but the
    // damaged fourth at 0.12 s comes first. With no warm-up, the failure comes from reaching the
    // chosen moment and not from frames rendered ahead of it.
    const CommandResult sheet = RunTavlinRender(
        {"--sheet", "--sweep", "Palette", "-i", input, "--at", "0.2", "--warmup", "0", "-s", "64x36", "--plugin", kPlugin, "-o", dir / "sheet.png"});
    ExpectOneErrorLine(sheet, "frame 4 cannot be decoded");
    EXPECT_NE(sheet.err.find(", before --at 0.2"), std::string::npos) << sheet.err;
    EXPECT_FALSE(FileExists(dir / "sheet.png"));
}

// What a user gets from a still picture, from values outside a parameter's
// range and from an odd size for 4:2:0 video: the exit code, every line on
// standard error and exactly the files left in the folder.
TEST(RenderRequests, StillPicturesOutOfRangeValuesAndOddSizes) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // The still is 80x45 while the runs ask for 64x36, so the size checks below can tell the
    // requested size from the input's own.
    const Picture still = ClipFrame(1, 1, 80, 45);
    ASSERT_TRUE(host::WritePng(dir / "still.png", 80, 45, still.rgba.data(), false));
    const std::string look = dir / "look.png";
    const std::string head = "tavlin-render: " + look + ": ";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;  // standard error, line by line: each starts with its entry
        std::vector<std::string> files;  // the folder afterwards, besides the still
        size_t videoFrames;              // of clip.mp4, when made
    };
    // The counts follow from time multiplied by rate: 1.5 s at 4 fps is 6 warm-up frames, 0.1 s at
    // the default 30 fps is 3, and a 4 s clip at 1 fps has 4 frames. Two frames sent to the single
    // name look.png become look_0001.png and look_0002.png. -1e40 does not fit a 32-bit float, yet
    // must be clamped to 0 and quoted as typed. For an odd size the advice rounds up only the odd
    // sides: 64x35 becomes 64x36, 361x641 becomes 362x642.
    const std::vector<Case> cases = {
        {"still to one picture after the default warm-up (1.5 s)", {"-r", "4", "-o", look}, 0,
         {head + "1 frame 64x36 at 4 fps after 6 warm-up frames, "}, {"look.png"}, 0},
        {"still to one picture after --warmup", {"--warmup", "0.1", "-o", look}, 0,
         {head + "1 frame 64x36 at 30 fps after 3 warm-up frames, "}, {"look.png"}, 0},
        {"still to a clip of the default length (4 s)", {"-r", "1", "-o", dir / "clip.mp4"}, 0,
         {"tavlin-render: " + (dir / "clip.mp4") + ": 4 frames 64x36 at 1 fps, "}, {"clip.mp4"}, 4},
        {"still to a numbered sequence", {"-frames:v", "2", "-o", dir / "f_%d.png"}, 0, {"tavlin-render: "},
         {"f_1.png", "f_2.png"}, 0},
        {"still with an explicit length to one name", {"-frames:v", "2", "--warmup", "1", "-o", look}, 0,
         {"tavlin-render: warning: --warmup applies to a contact sheet or one picture made from a still; ignored here",
          head + "2 frames 64x36 at 30 fps, "},
         {"look_0001.png", "look_0002.png"}, 0},
        {"number above the range, no warm-up", {"--warmup", "0", "--set", "Tile_Size=99", "-o", look}, 0,
         {"tavlin-render: warning: --set: Tile_Size=99 is outside its range 0.02 .. 0.4; using 0.4",
          head + "1 frame 64x36 at 30 fps, "},
         {"look.png"}, 0},
        {"number below the range", {"--warmup", "0", "--set", "Inertia=-1e40", "-o", look}, 0,
         {"tavlin-render: warning: --set: Inertia=-1e40 is outside its range 0 .. 2; using 0", head}, {"look.png"}, 0},
        {"a warning survives -q, the summary does not", {"-q", "--warmup", "0", "--set", "Tile_Size=99", "-o", look}, 0,
         {"tavlin-render: warning: --set: Tile_Size=99 is outside its range 0.02 .. 0.4; using 0.4"}, {"look.png"}, 0},
        {"one frame's summary gives its time, not an average and a worst", {"--warmup", "0", "-o", look}, 0,
         {head + "1 frame 64x36 at 30 fps, "}, {"look.png"}, 0},
        {"option position past the last is refused, not clamped", {"--warmup", "0", "--set", "Palette=9", "-o", look}, 2,
         {"tavlin-render: --set: Palette=9: a number picks an option by its position, 0 to 4 (0 Classic, 1 Gold Frame, "
          "2 Neon, 3 Mono, 4 Pastel)"},
         {}, 0},
        {"--strict refuses a number outside the range", {"--strict", "--set", "Tile_Size=99", "-o", look}, 2,
         {"tavlin-render: --set: Tile_Size=99 is outside its range 0.02 .. 0.4 (--strict)"}, {}, 0},
        {"--strict refuses a number below the range", {"--strict", "--set", "Inertia=-1", "-o", look}, 2,
         {"tavlin-render: --set: Inertia=-1 is outside its range 0 .. 2 (--strict)"}, {}, 0},
        {"--strict takes the ends of the range", {"--strict", "--warmup", "0", "--set", "Tile_Size=0.4", "-o", look}, 0,
         {head}, {"look.png"}, 0},
        {"odd size for MP4", {"-s", "361x641", "-o", dir / "odd.mp4"}, 2,
         {"tavlin-render: output " + (dir / "odd.mp4") +
          ": 361x641 has an odd side; MP4 and WebM need an even width and height (try -s 362x642)"},
         {}, 0},
        {"odd height for WebM", {"-s", "64x35", "-o", dir / "odd.webm"}, 2,
         {"tavlin-render: output " + (dir / "odd.webm") +
          ": 64x35 has an odd side; MP4 and WebM need an even width and height (try -s 64x36)"},
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-i", dir / "still.png", "-s", "64x36", "--plugin", kPlugin};
        args.insert(args.end(), c.args.begin(), c.args.end());  // a later -s wins
        const CommandResult r = RunTavlinRender(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        // A wrong number of lines is reported without stopping, and the loop then compares as many
        // as both lists have, so the failure still shows which line is off.
        EXPECT_EQ(lines.size(), c.lines.size()) << r.err;
        for (size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i)
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u)
                << "expected a line starting \"" << c.lines[i] << "\"\n got: " << lines[i];
        // A summary's times: one frame has one time; more have an average
        // and a worst that is never below it.
        for (const std::string& line : lines) {
            double average = 0, worst = 0;
            const size_t at = line.find("frame time ");
            // Warnings and errors carry no times, so only lines with a timing part are examined.
            if (at == std::string::npos) continue;
            // Warm-up frames are rendered and timed too.
            if (line.find(" 1 frame ") != std::string::npos && line.find("warm-up") == std::string::npos) {
                // A single timed frame would make the average and the worst the same number, so
                // neither word may appear. A summary that mentions warm-up takes the other branch
                // even when it reports one frame.
                EXPECT_EQ(line.find("average", at), std::string::npos) << line;
                EXPECT_EQ(line.find("worst", at), std::string::npos) << line;
            } else if (std::sscanf(line.c_str() + at, "frame time average %lf ms, worst %lf ms", &average, &worst) == 2) {
                EXPECT_GE(worst, average) << line;
            } else {
                ADD_FAILURE() << "no average and worst in: " << line;
            }
        }

        // The still is in the folder from the start, so it is added to what each case expects.
        // Both lists must be in the same order for the comparison, hence the sort.
        std::vector<std::string> expected = c.files;
        expected.push_back("still.png");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.Entries(), expected);
        for (const std::string& file : dir.Entries()) {
            if (file == "still.png") continue;
            if (file == "clip.mp4") {
                const DecodedVideo clip = DecodeVideo(dir / file);
                EXPECT_EQ(clip.error, "");
                EXPECT_EQ(clip.frames.size(), c.videoFrames);
                for (const Picture& p : clip.frames) EXPECT_TRUE(p.width == 64 && p.height == 36);
            } else {
                uint32_t w = 0, h = 0;
                std::vector<uint8_t> rgba;
                EXPECT_TRUE(host::ReadPng(dir / file, w, h, rgba, false)) << file;
                EXPECT_TRUE(w == 64 && h == 36) << file << " is " << w << "x" << h;
            }
            // Clears the outputs but keeps the still, which every case reads. Several cases write
            // look.png and none passes -y, so a leftover would make the next run refuse to write
            // and would also spoil its listing.
            std::remove((dir / file).c_str());
        }
    }
}

// The one picture made from a still is the effect at the end of the warm-up,
// the same frame a sequence of that length ends with; it is not the first.
TEST(RenderRequests, OnePictureFromAStillIsTheLastWarmUpFrame) {
    TempDir dir;
    const Picture still = ClipFrame(1, 1, 64, 36);
    ASSERT_TRUE(host::WritePng(dir / "still.png", 64, 36, still.rgba.data(), false));
    // Colours re-drawn fast, so frames a few tenths of a second apart differ.
    const std::vector<std::string> look = {"-i", dir / "still.png", "-r", "10", "--set", "Shuffle=4", "--set",
                                           "Drift_Speed=3", "--plugin", kPlugin};
    auto run = [&](std::vector<std::string> extra) {
        // The list is taken by value, so the shared arguments can be put in front of it. Both
        // renders then differ only in length and output name.
        extra.insert(extra.begin(), look.begin(), look.end());
        const CommandResult r = RunTavlinRender(extra);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    // At 10 fps, 0.3 s of warm-up is three frames, so the picture is the fourth, at time 0.3 s.
    // The four-frame sequence below ends at that same moment with f_4.png.
    run({"--warmup", "0.3", "-o", dir / "one.png"});
    run({"-frames:v", "4", "-o", dir / "f_%d.png"});
    auto pixels = [&](const std::string& name) {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(host::ReadPng(dir / name, w, h, rgba, false)) << name;
        return rgba;
    };
    const std::vector<uint8_t> one = pixels("one.png");
    // A picture that cannot be read comes back empty, and two empty pictures would compare as
    // equal. This stops the test before that can look like a match.
    ASSERT_FALSE(one.empty());
    // Guards the test itself: if the effect stood still, the picture would equal every frame and
    // the next check would prove nothing. The equality there is exact, so two runs with the same
    // settings must give the same bytes at the same moment.
    EXPECT_NE(pixels("f_1.png"), pixels("f_4.png")) << "the frames do not change; the test cannot tell them apart";
    EXPECT_TRUE(one == pixels("f_4.png")) << "the picture is not the frame at the end of the warm-up";
    EXPECT_FALSE(one == pixels("f_1.png"));
}

// Decodes the source clip before rendering, so that a bad fixture is told apart from a fault in
// the render, then follows the frames through the tool and decodes the result again.
TEST(RenderRoundTrip, RgbaProResClipToMp4KeepsFrameCountAndSize) {
    TempDir dir;
    const std::string clip = dir / "clip.mov";
    ASSERT_EQ(WriteProResClip(clip, 8, 64, 36), "");
    const DecodedVideo source = DecodeVideo(clip);
    ASSERT_EQ(source.error, "");
    ASSERT_EQ(source.frames.size(), 8u);
    ASSERT_TRUE(source.hasAlpha);

    const CommandResult r = RunTavlinRender({"-i", clip, "-o", dir / "out.mp4", "--set", "Palette=Neon", "--plugin", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // No -r or -s is given, so the size and the 25 fps must come from the clip itself.
    EXPECT_NE(lines[0].find("8 frames 64x36 at 25 fps"), std::string::npos) << lines[0];

    const DecodedVideo out = DecodeVideo(dir / "out.mp4");
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.codec, "h264");
    ASSERT_EQ(out.frames.size(), 8u);
    for (const Picture& p : out.frames) {
        EXPECT_EQ(p.width, 64);
        EXPECT_EQ(p.height, 36);
    }
    // The exact listing also shows that no temporary or partial file stays behind after a
    // successful run.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"clip.mov", "out.mp4"}));
}

// The alpha of the clip reaches the plugin (its subject mask follows the
// moving disc) and the plugin's alpha reaches a ProRes 4444 output.
TEST(RenderRoundTrip, AlphaIsKeptIntoAndOutOfThePlugin) {
    TempDir dir;
    const std::string clip = dir / "clip.mov";
    ASSERT_EQ(WriteProResClip(clip, 8, 64, 36), "");
    // Drift and the material are switched off so that the drawn picture stays with the disc.
    // Pieces moving away from it would shift the measured centre and could reach the corners.
    const CommandResult r = RunTavlinRender(
        {"-i", clip, "-o", dir / "out.mov", "--set", "Drift=0", "--set", "Material=None", "--plugin", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const DecodedVideo out = DecodeVideo(dir / "out.mov");
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.frames.size(), 8u);
    EXPECT_TRUE(out.hasAlpha);

    // Gives the alpha-weighted mean of x, taken at pixel centres: two opaque pixels at x = 10 and
    // x = 20 give 15.5. An entirely empty frame gives -1, which would pass the "left of centre"
    // check below, so the covered count is needed to rule that out.
    auto alphaCentre = [](const Picture& p, int& covered) {
        double sum = 0, weight = 0;
        covered = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const int a = p.At(x, y)[3];
                sum += a * (x + 0.5);
                weight += a;
                covered += a > 128;
            }
        return weight > 0 ? sum / weight : -1.0;
    };
    int coveredFirst = 0, coveredLast = 0;
    const double first = alphaCentre(out.frames.front(), coveredFirst);
    const double last = alphaCentre(out.frames.back(), coveredLast);
    EXPECT_GT(coveredFirst, 40);
    EXPECT_GT(coveredLast, 40);
    // The disc moves from 30 % to 70 % of the width.
    EXPECT_LT(first, 64 * 0.45);
    // The limits are 28.8 and 35.2 pixels, while the disc's own centre goes from about 19 to about
    // 45. The gap leaves room for tiles that overhang the disc, yet a mask that stayed in the
    // middle would fail.
    EXPECT_GT(last, 64 * 0.55);
    // Looks at the two ends of the top row. Alpha below 8 of 255 still passes as transparent.
    for (const Picture& p : out.frames)
        for (int corner : {0, 63})
            EXPECT_LT(p.At(corner, 0)[3], 8) << "a corner outside the subject is not transparent";
}

// What a GIF viewer shows: every frame at its size, see-through where the
// effect's picture has under half alpha and elsewhere opaque in colours close
// to the same render written as PNG; over --background when one is given.
TEST(RenderGif, FramesTransparencyAndColoursFollowTheSameRenderAsPng) {
    TempDir dir;
    const std::string clip = dir / "clip.mov";
    ASSERT_EQ(WriteProResClip(clip, 8, 64, 36), "");
    // Returns the tool's standard error so that callers can look for the summary text. Each call
    // needs its own output name, since -y is not passed.
    auto render = [&](const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"-i", clip, "--set", "Palette=Neon", "--plugin", kPlugin, "-o", dir / out};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult r = RunTavlinRender(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.err;
    };
    // These PNG frames are the yardstick for every GIF below. They keep the full alpha range, so
    // the expected GIF pixel can be worked out from them.
    render("f_%d.png", {});
    std::vector<std::vector<uint8_t>> png(8);
    for (int n = 0; n < 8; ++n) {
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(host::ReadPng(dir / ("f_" + std::to_string(n + 1) + ".png"), w, h, png[n], false));
    }

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string summary;
        bool transparent;
    };
    // The comparisons after the loop use the first three results by position: default, one
    // palette, not dithered. Keep those in place when adding cases.
    const std::vector<Case> cases = {
        {"default", {}, "GIF (a palette per frame, dithered, transparent)", true},
        {"one palette", {"--gif-palette", "clip"}, "GIF (one palette, dithered, transparent)", true},
        {"not dithered", {"--gif-dither", "off"}, "GIF (a palette per frame, not dithered, transparent)", true},
        {"over a background", {"--background", "#204060"}, "GIF (a palette per frame, dithered)", false},
    };
    // The same colour as the #204060 given on the command line; the two must change together,
    // since the expected blend is computed from this one.
    const render::Colour background{0x20, 0x40, 0x60};
    std::vector<std::vector<Picture>> decoded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = std::string(c.what) + ".gif";
        EXPECT_NE(render(out, c.args).find(c.summary), std::string::npos);
        const DecodedVideo gif = DecodeVideo(dir / out);
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.frames.size(), 8u);
        size_t seeThrough = 0, opaque = 0, wrongAlpha = 0;
        double error = 0;
        std::set<uint32_t> colours;
        for (int n = 0; n < 8; ++n) {
            const Picture& p = gif.frames[n];
            ASSERT_TRUE(p.width == 64 && p.height == 36);
            for (size_t i = 0; i < p.rgba.size(); i += 4) {
                const uint8_t* want = &png[n][i];
                const uint8_t* got = &p.rgba[i];
                int expected[3] = {want[0], want[1], want[2]};
                if (c.transparent) {
                    // GIF pixels are either clear or solid, and the switch lies at half alpha.
                    // Below 100 a pixel must be clear, from 156 up it must be solid, and the band
                    // between is skipped: 99 is checked, 120 is not.
                    if (want[3] < 100) {
                        ++seeThrough;
                        wrongAlpha += got[3] != 0;
                        continue;
                    }
                    if (want[3] < 156) continue;  // near the threshold either way is right
                } else {
                    const uint8_t bg[3] = {background.r, background.g, background.b};
                    // Blends straight alpha over the background in whole numbers, with 127 added
                    // so that the division rounds to nearest. Colour 200 at alpha 128 over 32
                    // gives (25600 + 4064 + 127) / 255 = 116.
                    for (int k = 0; k < 3; ++k) expected[k] = (want[k] * want[3] + bg[k] * (255 - want[3]) + 127) / 255;
                }
                ++opaque;
                wrongAlpha += got[3] != 255;
                // Adds up the differences of all three channels, so the limit of 12 per opaque
                // pixel below means about 4 steps per channel on average.
                error += std::abs(got[0] - expected[0]) + std::abs(got[1] - expected[1]) + std::abs(got[2] - expected[2]);
                // Packs a colour into 24 bits so that distinct ones can be counted over the whole
                // clip, not frame by frame. Only solid pixels get here, so with one shared palette
                // of 256 entries, one of them kept for transparency, at most 255 can turn up.
                colours.insert(static_cast<uint32_t>(got[0]) << 16 | got[1] << 8 | got[2]);
            }
        }
        if (c.transparent) EXPECT_GT(seeThrough, 8u * 64 * 36 / 4) << "the clip's background should be see-through";
        // Of the clip's 18432 pixels at least a tenth must be solid, as at least a quarter must be
        // clear in the transparent cases. Without such floors, a count of zero wrong alphas could
        // come from having compared almost nothing.
        EXPECT_GT(opaque, 8u * 64 * 36 / 10);
        EXPECT_EQ(wrongAlpha, 0u);
        EXPECT_LT(error / opaque, 12.0) << "colours far from the PNG frames";
        // A palette per frame shows about a thousand colours over this clip.
        if (c.args.size() == 2 && c.args[1] == "clip") EXPECT_LE(colours.size(), 255u) << "more colours than one palette";
        decoded.push_back(gif.frames);
    }
    auto pixels = [](const std::vector<Picture>& frames) {
        std::vector<uint8_t> all;
        for (const Picture& p : frames) all.insert(all.end(), p.rgba.begin(), p.rgba.end());
        return all;
    };
    // The default render is the common partner in both comparisons. Each option has to change the
    // pixels, not only the words in the summary.
    EXPECT_NE(pixels(decoded[0]), pixels(decoded[2])) << "--gif-dither off changed nothing";
    EXPECT_NE(pixels(decoded[0]), pixels(decoded[1])) << "--gif-palette clip changed nothing";
}

// The built-in performer swings its arms: with a material the debris leaves
// the body; without one nothing is drawn away from it.
TEST(RenderPerformer, DebrisLeavesTheBodyOnlyWithAMaterial) {
    TempDir dir;
    const double start = 2.6;
    const int frames = 12;
    // Both runs ask for full debris and differ only in the material, so a difference between them
    // is owed to the material. With no -i, the tool draws its built-in performer.
    auto render = [&](const std::string& material, const std::string& prefix) {
        return RunTavlinRender({"-ss", "2.6", "-frames:v", std::to_string(frames), "-s", "160x90", "--set", "Drift=0",
                                "--set", "Debris=1", "--set", "Material=" + material, "-o", dir / (prefix + "_%02d.png")});
    };
    const CommandResult withDebris = render("Sparks", "sparks");
    ASSERT_EQ(withDebris.exitCode, 0) << withDebris.err;
    const CommandResult without = render("None", "none");
    ASSERT_EQ(without.exitCode, 0) << without.err;

    // Pixels well away from the performer's own silhouette at the last frame.
    render::Image body;
    body.Resize(160, 90);
    // The time has to match the last rendered frame: 2.6 s plus 11 frames at the default 30 fps is
    // about 2.967 s. The start is also written out in the -ss argument, so a change to one needs a
    // change to the other.
    render::DrawPerformer(start + (frames - 1) / 30.0, body);
    auto awayFromBody = [&](int x, int y) {  // y from the top
        // Searches a 17x17 window, so a pixel counts as away only if no body pixel lies within 8
        // pixels of it in both directions. This keeps tiles that overhang the silhouette from
        // being counted as debris.
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx) {
                // The drawn image has its bottom row first while the PNG is read from the top, so
                // the row is flipped: y = 0 looks up row 89. Positions outside the picture are
                // skipped, not treated as body.
                const int sx = x + dx, sy = 89 - (y + dy);
                if (sx >= 0 && sx < 160 && sy >= 0 && sy < 90 && body.Row(sy)[sx * 4 + 3] > 0) return false;
            }
        return true;
    };
    auto countAway = [&](const std::string& file) {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(host::ReadPng(file, w, h, rgba, false)) << file;
        int count = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (rgba[(y * w + x) * 4 + 3] > 40 && awayFromBody(static_cast<int>(x), static_cast<int>(y))) ++count;
        return count;
    };
    // Only the twelfth frame can be measured, because the silhouette was drawn for that moment; on
    // an earlier frame the swinging arms would be somewhere else.
    const int debris = countAway(dir / "sparks_12.png");
    const int none = countAway(dir / "none_12.png");
    EXPECT_GT(debris, 15) << "no debris thrown away from the body";
    EXPECT_LE(none, 2) << "something drawn away from the body without debris";
}

// Renders the sheet over black and finds the cells from the pixels alone, without relying on the
// layout's margins or label sizes. The sweep must give five cells, one for each Palette option,
// and every pair of them has to differ.
TEST(RenderContactSheet, EveryPaletteGetsItsOwnLabelledCell) {
    TempDir dir;
    const std::string sheet = dir / "sheet.png";
    const CommandResult r = RunTavlinRender({"--sheet", "--sweep", "Palette", "-s", "96x54", "--warmup", "0.1",
                                             "--background", "#000000", "-o", sheet, "--plugin", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(host::ReadPng(sheet, w, h, rgba, false));
    ASSERT_GE(w, 5u * 96);
    ASSERT_GE(h, 54u);

    // Cells are black squares of the cell size; find the row that crosses
    // all five and compare their pictures.
    std::vector<std::vector<uint8_t>> cells;
    // The loop condition leaves room for a full cell below y, so the copy further down cannot run
    // past the image. The search ends at the first row that yields five cells.
    for (uint32_t y = 0; y + 54 <= h && cells.empty(); ++y) {
        std::vector<uint32_t> starts;
        for (uint32_t x = 0; x + 96 <= w; ++x) {
            bool black = true;
            // The step of 95 tests only the two end pixels of a possible cell, offsets 0 and 95,
            // since the performer may cover the middle of the row.
            for (uint32_t k = 0; k < 96 && black; k += 95)
                black = rgba[(y * w + x + k) * 4] == 0 && rgba[(y * w + x + k) * 4 + 1] == 0 &&
                        rgba[(y * w + x + k) * 4 + 2] == 0;
            // Accepts a start only where the pixel to the left is not black, or at the image's
            // edge. Without this, each x along a wide black stretch would count as a cell of its
            // own. It relies on the sheet around the cells having some red or blue in it.
            bool leftEdge = x == 0 || rgba[(y * w + x - 1) * 4] != 0 || rgba[(y * w + x - 1) * 4 + 2] != 0;
            if (black && leftEdge) starts.push_back(x);
        }
        // Rows through margins or lettering may give some other number of matches, so anything but
        // five is passed over.
        if (starts.size() != 5) continue;
        for (uint32_t x0 : starts) {
            std::vector<uint8_t> cell;
            // Copies the cell row by row, 96 x 54 pixels of 4 bytes or 20736 bytes, so that cells
            // from different columns can be compared byte by byte.
            for (uint32_t yy = y; yy < y + 54; ++yy)
                cell.insert(cell.end(), rgba.begin() + (yy * w + x0) * 4, rgba.begin() + (yy * w + x0 + 96) * 4);
            cells.push_back(std::move(cell));
        }
    }
    ASSERT_EQ(cells.size(), 5u) << "five cells side by side not found";
    for (size_t a = 0; a < cells.size(); ++a)
        for (size_t b = a + 1; b < cells.size(); ++b) {
            // Sums the differences over all the bytes of a cell. The limit of 2000 averages about
            // a tenth of a step per byte, low enough for palettes that differ only on the
            // performer, while two identical cells give 0.
            long diff = 0;
            for (size_t i = 0; i < cells[a].size(); ++i) diff += std::abs(cells[a][i] - cells[b][i]);
            EXPECT_GT(diff, 2000) << "palettes " << a << " and " << b << " look the same";
        }
}

}  // namespace
}  // namespace rendertest

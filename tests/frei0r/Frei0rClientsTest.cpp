// The real clients: FFmpeg's frei0r filter and MLT's melt, run as
// subprocesses with FREI0R_PATH pointing at the build, on a short generated
// clip with an alpha-keyed subject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Frei0rClientSupport.h"

namespace frei0rtest {
namespace {

// Palette and Tile Size as the clients below set them.
const std::vector<std::pair<int, double>> kLook = {{0, 0.75}, {1, 0.5}};

TEST(Frei0rFfmpeg, FilterParamsReachThePluginAndTheSubjectIsTransformed) {
    TempDir dir;
    const CommandResult source =
        RunShell(Ffmpeg("-f lavfi -i " + Quote(kKeyedClip) + " -f rawvideo -pix_fmt rgba " + Quote(dir / "in.rgba")));
    ASSERT_EQ(source.exitCode, 0) << source.err;
    const CommandResult filtered = RunShell(WithFilterPath(
        Ffmpeg("-f lavfi -i " + Quote(kKeyedClip) + " -vf " + Quote("frei0r=filter_name=vey_tavlin:filter_params=0.75|0.5") +
               " -f rawvideo -pix_fmt rgba " + Quote(dir / "out.rgba"))));
    ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
    EXPECT_EQ(filtered.err, "") << "the filter complained";

    const std::vector<Frame> in = RawFrames(dir / "in.rgba");
    const std::vector<Frame> out = RawFrames(dir / "out.rgba");
    ASSERT_EQ(in.size(), static_cast<size_t>(kClipFrames));
    ASSERT_EQ(out.size(), static_cast<size_t>(kClipFrames)) << "frame count or size is off";
    EXPECT_GT(ChangedShareOfSubject(in, out), 0.5);

    // The same frames through the entry points here, with the times in
    // seconds: equal only if FFmpeg's parameters landed on Palette and Tile
    // Size and its millisecond times were read as such.
    const std::vector<Frame> direct = Direct(in, kLook, 1.0 / kClipRate);
    ASSERT_EQ(direct.size(), out.size());
    for (size_t n = 0; n < out.size(); ++n) EXPECT_TRUE(direct[n] == out[n]) << "frame " << n;
    // Times taken literally (milliseconds as seconds) give another picture.
    const std::vector<Frame> literal = Direct(in, kLook, 1000.0 / kClipRate);
    EXPECT_FALSE(literal == out) << "the clip does not show the frame time; the check above proves nothing";
}

// Named and indexed settings agree, the value matters, and two rendering
// threads work.
TEST(Frei0rMelt, ParameterSetByNameIsApplied) {
    TempDir dir;
    const std::string clip = dir / "clip.mov";
    const CommandResult made = RunShell(Ffmpeg("-f lavfi -i " + Quote(kKeyedClip) + " -c:v qtrle " + Quote(clip)));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto melt = [&](const std::string& name, const std::string& filter, const std::string& consumer = "") {
        const std::string out = dir / (name + ".rgba");
        const CommandResult r =
            RunShell(WithFilterPath("melt -silent " + Quote(clip) + " " + filter + " -consumer avformat:" + Quote(out) +
                                    " f=rawvideo vcodec=rawvideo pix_fmt=rgba " + consumer));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("vey_tavlin:"), std::string::npos) << r.err;
        return RawFrames(out);
    };
    const std::vector<Frame> plain = melt("plain", "");
    const std::vector<Frame> named = melt("named", "-filter frei0r.vey_tavlin Palette=0.75 'Tile Size=0.5'");
    const std::vector<Frame> indexed = melt("indexed", "-filter frei0r.vey_tavlin 0=0.75 1=0.5");
    const std::vector<Frame> smaller = melt("smaller", "-filter frei0r.vey_tavlin Palette=0.75 'Tile Size=0.05'");
    // Two rendering threads: MLT gives each its own filter instance.
    const std::vector<Frame> threaded =
        melt("threaded", "-filter frei0r.vey_tavlin Palette=0.75 'Tile Size=0.5'", "real_time=-2");

    ASSERT_EQ(plain.size(), static_cast<size_t>(kClipFrames));
    ASSERT_EQ(named.size(), static_cast<size_t>(kClipFrames)) << "frame count or size is off";
    EXPECT_GT(ChangedShareOfSubject(plain, named), 0.5);
    EXPECT_TRUE(named == indexed) << "\"Tile Size\" did not reach the parameter at index 1";
    EXPECT_FALSE(named == smaller) << "the value set by name made no difference";
    ASSERT_EQ(threaded.size(), static_cast<size_t>(kClipFrames));
    EXPECT_GT(ChangedShareOfSubject(plain, threaded), 0.5);
}

}  // namespace
}  // namespace frei0rtest

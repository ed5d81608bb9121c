// The real clients: FFmpeg's frei0r filter and MLT's melt, run as
// subprocesses with FREI0R_PATH pointing at the build, on a short generated
// clip with an alpha-keyed subject.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Frei0rTestSupport.h"

namespace frei0rtest {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kFrames = 10;  // 0.4 s at 25 fps
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

// testsrc2 with a disc of full alpha in the middle and nothing around it.
const char* const kClip =
    "testsrc2=s=64x36:r=25:d=0.4,format=rgba,"
    "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-32,Y-18),13),255,0)'";

std::string WithFilterPath(const std::string& command) {
    return "FREI0R_PATH=" + Quote(VEY_FREI0R_DIR) + " " + command;
}

std::string Ffmpeg(const std::string& args) { return "ffmpeg -nostdin -hide_banner -loglevel error -y " + args; }

// Raw RGBA frames written by a client.
std::vector<Frame> RawFrames(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<Frame> frames;
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        Frame f(kFrameBytes / 4);
        std::memcpy(f.data(), bytes.data() + at, kFrameBytes);
        frames.push_back(std::move(f));
    }
    EXPECT_EQ(bytes.size() % kFrameBytes, 0u) << path << " holds a partial frame";
    return frames;
}

// Of the pixels opaque in the input, the share the filter changed.
double ChangedShareOfSubject(const std::vector<Frame>& in, const std::vector<Frame>& out) {
    size_t subject = 0, changed = 0;
    for (size_t f = 0; f < in.size() && f < out.size(); ++f)
        for (size_t i = 0; i < in[f].size(); ++i)
            if ((in[f][i] >> 24) == 255) {
                ++subject;
                changed += out[f][i] != in[f][i];
            }
    return subject ? static_cast<double>(changed) / subject : 0.0;
}

// The frames through the filter's entry points in this process, frame n at
// n * scale, with Palette and Tile Size set as the clients set them.
std::vector<Frame> Direct(const std::vector<Frame>& in, double timeScale) {
    const Frei0rApi& f = Filter();
    f0r_instance_t instance = f.construct(kWidth, kHeight);
    EXPECT_NE(instance, nullptr);
    if (!instance) return {};
    f.Set(instance, 0, 0.75);
    f.Set(instance, 1, 0.5);
    std::vector<Frame> out;
    for (size_t n = 0; n < in.size(); ++n) {
        Frame o(in[n].size());
        f.update(instance, n * timeScale, in[n].data(), o.data());
        out.push_back(std::move(o));
    }
    f.destruct(instance);
    return out;
}

TEST(Frei0rFfmpeg, FilterParamsReachThePluginAndTheSubjectIsTransformed) {
    TempDir dir;
    const CommandResult source =
        RunShell(Ffmpeg("-f lavfi -i " + Quote(kClip) + " -f rawvideo -pix_fmt rgba " + Quote(dir / "in.rgba")));
    ASSERT_EQ(source.exitCode, 0) << source.err;
    const CommandResult filtered = RunShell(WithFilterPath(
        Ffmpeg("-f lavfi -i " + Quote(kClip) + " -vf " + Quote("frei0r=filter_name=vey_tavlin:filter_params=0.75|0.5") +
               " -f rawvideo -pix_fmt rgba " + Quote(dir / "out.rgba"))));
    ASSERT_EQ(filtered.exitCode, 0) << filtered.err;
    EXPECT_EQ(filtered.err, "") << "the filter complained";

    const std::vector<Frame> in = RawFrames(dir / "in.rgba");
    const std::vector<Frame> out = RawFrames(dir / "out.rgba");
    ASSERT_EQ(in.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(out.size(), static_cast<size_t>(kFrames)) << "frame count or size is off";
    EXPECT_GT(ChangedShareOfSubject(in, out), 0.5);

    // The same frames through the entry points here, with the times in
    // seconds: equal only if FFmpeg's parameters landed on Palette and Tile
    // Size and its millisecond times were read as such.
    const std::vector<Frame> direct = Direct(in, 1.0 / 25);
    ASSERT_EQ(direct.size(), out.size());
    for (size_t n = 0; n < out.size(); ++n) EXPECT_TRUE(direct[n] == out[n]) << "frame " << n;
    // Times taken literally (milliseconds as seconds) give another picture.
    const std::vector<Frame> literal = Direct(in, 1000.0 / 25);
    EXPECT_FALSE(literal == out) << "the clip does not show the frame time; the check above proves nothing";
}

// Named and indexed settings agree, the value matters, and two rendering
// threads work.
TEST(Frei0rMelt, ParameterSetByNameIsApplied) {
    TempDir dir;
    const std::string clip = dir / "clip.mov";
    const CommandResult made = RunShell(Ffmpeg("-f lavfi -i " + Quote(kClip) + " -c:v qtrle " + Quote(clip)));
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

    ASSERT_EQ(plain.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(named.size(), static_cast<size_t>(kFrames)) << "frame count or size is off";
    EXPECT_GT(ChangedShareOfSubject(plain, named), 0.5);
    EXPECT_TRUE(named == indexed) << "\"Tile Size\" did not reach the parameter at index 1";
    EXPECT_FALSE(named == smaller) << "the value set by name made no difference";
    ASSERT_EQ(threaded.size(), static_cast<size_t>(kFrames));
    EXPECT_GT(ChangedShareOfSubject(plain, threaded), 0.5);
}

}  // namespace
}  // namespace frei0rtest

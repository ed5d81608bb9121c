// GStreamer's frei0r element (gst-plugins-bad) on the built filter, run as
// gst-launch-1.0 and gst-inspect-1.0 subprocesses with FREI0R_PATH pointing at
// the build: the element and its properties as a user finds them, a pipeline
// from a keyed clip through the filter, and an opaque camera-like picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Frei0rClientSupport.h"

namespace frei0rtest {
namespace {

const std::string kElement = "frei0r-filter-vey-tavlin";

// Raw RGBA caps of the clip's size and rate.
const std::string kCaps = "video/x-raw,format=RGBA,width=64,height=36,framerate=25/1";

// A GStreamer tool with the filter findable and a registry of the test's own,
// so no cache from another FREI0R_PATH is read.
std::string Gst(const TempDir& dir, const std::string& tool, const std::string& args) {
    return WithFilterPath("GST_REGISTRY=" + Quote(dir / "registry.bin") + " " + tool + " " + args);
}

CommandResult Launch(const TempDir& dir, const std::string& pipeline) {
    return RunShell(Gst(dir, "gst-launch-1.0", "-q " + pipeline));
}

// A pipeline from a source through the element (when properties is not null)
// into raw frames in out.
std::string ToRawFile(const std::string& source, const char* properties, const std::string& out) {
    const std::string filter = properties ? " ! " + kElement + " " + properties : std::string();
    return source + filter + " ! filesink " + Quote("location=" + out);
}

// The property GStreamer's element makes of a frei0r parameter name:
// lower case, anything but letters, digits, '-' and '+' turned into '-'.
std::string PropertyName(const std::string& parameter) {
    std::string name;
    for (char c : parameter) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        name += (std::isalnum(static_cast<unsigned char>(lower)) || lower == '-' || lower == '+') ? lower : '-';
    }
    return name;
}

// gst-inspect-1.0's description of the element.
std::string Inspect(const TempDir& dir) {
    const CommandResult r = RunShell("(" + Gst(dir, "gst-inspect-1.0", kElement) + " > " + Quote(dir / "inspect.txt") + ")");
    EXPECT_EQ(r.exitCode, 0) << "GStreamer does not list " << kElement << ": " << r.err;
    return ReadFile(dir / "inspect.txt");
}

// The value an option label has in a property's explanation ("Mono (0.75)").
std::string OptionValue(const std::string& inspect, const std::string& property, const std::string& label) {
    const size_t line = inspect.find("  " + property + " ");
    if (line == std::string::npos) return "";
    const size_t at = inspect.find(" " + label + " (", line);
    if (at == std::string::npos || at > inspect.find('\n', line)) return "";
    const size_t open = at + label.size() + 3;
    return inspect.substr(open, inspect.find(')', open) - open);
}

TEST(Frei0rGStreamer, ElementListsEveryParameterAsAPropertyWithItsExplanation) {
    TempDir dir;
    const std::string inspect = Inspect(dir);
    EXPECT_NE(inspect.find("Vey Tavlin"), std::string::npos) << inspect;
    const Frei0rApi& f = Filter();
    f0r_plugin_info_t info{};
    f.pluginInfo(&info);
    ASSERT_EQ(info.num_params, 27);
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        f.paramInfo(&param, i);
        const std::string property = PropertyName(param.name);
        SCOPED_TRACE(property);
        const size_t line = inspect.find("  " + property + " ");
        ASSERT_NE(line, std::string::npos) << "no property for \"" << param.name << "\"";
        const std::string text = inspect.substr(line, inspect.find('\n', line) - line);
        EXPECT_NE(text.find(std::string(": ") + param.explanation), std::string::npos) << text;
    }
    EXPECT_EQ(OptionValue(inspect, "palette", "Mono"), "0.75");
    EXPECT_EQ(OptionValue(inspect, "mask-source", "Luma Key"), "1");
    EXPECT_EQ(OptionValue(inspect, "scope", "Full Frame"), "0");
}

// The keyed clip through the element: every frame at its size, the subject
// transformed, and the frames equal to the filter's own at the same settings
// and times in seconds. A property set to an option label's value (or a value
// nearer that option than any other) gives that option.
TEST(Frei0rGStreamer, PipelineFromAKeyedClipAppliesPropertiesAsTheFilterMapsThem) {
    TempDir dir;
    const std::string clip = dir / "in.rgba";
    const CommandResult made = RunShell(Ffmpeg("-f lavfi -i " + Quote(kKeyedClip) + " -f rawvideo -pix_fmt rgba " + Quote(clip)));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<Frame> in = RawFrames(clip);
    ASSERT_EQ(in.size(), static_cast<size_t>(kClipFrames));

    const std::string mono = OptionValue(Inspect(dir), "palette", "Mono");
    ASSERT_FALSE(mono.empty());
    const std::string source =
        "filesrc " + Quote("location=" + clip) + " ! rawvideoparse format=rgba width=64 height=36 framerate=25/1";
    auto run = [&](const std::string& name, const std::string& properties) {
        const std::string out = dir / (name + ".rgba");
        const CommandResult r = Launch(dir, ToRawFile(source, properties.c_str(), out));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("vey_tavlin:"), std::string::npos) << r.err;
        return RawFrames(out);
    };
    const std::vector<Frame> byLabel = run("mono", "palette=" + mono + " tile-size=0.5");
    const std::vector<Frame> nearest = run("nearest", "palette=0.7 tile-size=0.5");
    const std::vector<Frame> neon = run("neon", "palette=0.5 tile-size=0.5");

    ASSERT_EQ(byLabel.size(), static_cast<size_t>(kClipFrames)) << "frame count or size is off";
    EXPECT_GT(ChangedShareOfSubject(in, byLabel), 0.5);
    const std::vector<Frame> direct = Direct(in, {{0, 0.75}, {1, 0.5}}, 1.0 / kClipRate);
    ASSERT_EQ(direct.size(), byLabel.size());
    for (size_t n = 0; n < byLabel.size(); ++n) EXPECT_TRUE(direct[n] == byLabel[n]) << "frame " << n;
    EXPECT_TRUE(nearest == byLabel) << "palette=0.7 did not pick Mono";
    EXPECT_FALSE(neon == byLabel) << "the palette property made no difference";
}

// A camera's picture is opaque: with the default scope and mask the whole
// frame is the subject; the luma key makes the bright part the subject.
// videotestsrc's ball (a bright disc on black) stands in for the camera.
TEST(Frei0rGStreamer, OpaqueCameraPictureTakesItsSubjectFromTheLumaKey) {
    TempDir dir;
    const std::string camera = "videotestsrc pattern=ball num-buffers=10 ! " + kCaps;
    auto run = [&](const std::string& name, const char* properties) {
        const std::string out = dir / (name + ".rgba");
        const CommandResult r = Launch(dir, ToRawFile(camera, properties, out));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return RawFrames(out);
    };
    const std::vector<Frame> in = run("in", nullptr);
    ASSERT_EQ(in.size(), 10u);
    for (const Frame& f : in)
        for (uint32_t p : f) ASSERT_EQ(p >> 24, 255u) << "the stand-in camera picture is not opaque";

    struct Cover {
        double ofFrame, onBright;
    };
    auto cover = [&](const std::vector<Frame>& out) {
        size_t covered = 0, onBright = 0, total = 0;
        for (size_t n = 0; n < out.size() && n < in.size(); ++n)
            for (size_t i = 0; i < out[n].size(); ++i) {
                ++total;
                if (!(out[n][i] >> 24)) continue;
                ++covered;
                const uint32_t c = in[n][i];
                onBright += std::max({c & 255, (c >> 8) & 255, (c >> 16) & 255}) > 40;
            }
        return Cover{static_cast<double>(covered) / std::max<size_t>(total, 1),
                     static_cast<double>(onBright) / std::max<size_t>(covered, 1)};
    };
    const std::vector<Frame> byDefault = run("default", "");
    const std::vector<Frame> lumaKey = run("luma", "mask-source=1");
    ASSERT_EQ(byDefault.size(), 10u);
    ASSERT_EQ(lumaKey.size(), 10u);
    const Cover whole = cover(byDefault), keyed = cover(lumaKey);
    EXPECT_GT(whole.ofFrame, 0.6) << "the default should take the whole opaque frame as the subject";
    EXPECT_LT(whole.onBright, 0.7);
    EXPECT_GT(keyed.ofFrame, 0.1) << "the luma key found no subject";
    EXPECT_GT(keyed.onBright, 0.9) << "the luma key's tiles are not on the bright subject";
}

}  // namespace
}  // namespace frei0rtest

/*
 * Builds shell command lines for the client programs, reads the raw RGBA they write back into
 * frames, and measures those frames or renders their counterpart in this process. A test runs a
 * command, gives the output path to RawFrames and compares the result. Raw files carry no size, so
 * the clients must keep the clip's dimensions.
 */
#include "Frei0rClientSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace frei0rtest {

namespace {
constexpr size_t kFrameBytes = static_cast<size_t>(kClipWidth) * kClipHeight * 4;
}  // namespace

const char* const kKeyedClip =
    "testsrc2=s=64x36:r=25:d=0.4,format=rgba,"
    "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-32,Y-18),13),255,0)'";

std::string WithFilterPath(const std::string& command) {
    return "FREI0R_PATH=" + Quote(VEY_FREI0R_DIR) + " " + command;
}

std::string Ffmpeg(const std::string& args) { return "ffmpeg -nostdin -hide_banner -loglevel error -y " + args; }

std::vector<Frame> RawFrames(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<Frame> frames;
    // Only whole frames of 9216 bytes are taken: 20000 bytes give two frames, and the 1568 left
    // over fail the check below.
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        Frame f(kFrameBytes / 4);
        std::memcpy(f.data(), bytes.data() + at, kFrameBytes);
        frames.push_back(std::move(f));
    }
    EXPECT_EQ(bytes.size() % kFrameBytes, 0u) << path << " holds a partial frame";
    return frames;
}

double ChangedShareOfSubject(const std::vector<Frame>& in, const std::vector<Frame>& out) {
    size_t subject = 0, changed = 0;
    // Stops at the shorter clip, so callers check the frame counts themselves.
    for (size_t f = 0; f < in.size() && f < out.size(); ++f)
        for (size_t i = 0; i < in[f].size(); ++i)
            if ((in[f][i] >> 24) == 255) {
                ++subject;
                changed += out[f][i] != in[f][i];
            }
    return subject ? static_cast<double>(changed) / subject : 0.0;
}

std::vector<Frame> Direct(const std::vector<Frame>& in, const std::vector<std::pair<int, double>>& settings,
                          double timeScale) {
    const Frei0rApi& f = Filter();
    f0r_instance_t instance = f.construct(kClipWidth, kClipHeight);
    EXPECT_NE(instance, nullptr);
    if (!instance) return {};
    for (const auto& [index, value] : settings) f.Set(instance, index, value);
    // One instance renders the whole clip in order, so state it keeps between frames carries over
    // as in a client.
    std::vector<Frame> out;
    for (size_t n = 0; n < in.size(); ++n) {
        Frame o(in[n].size());
        f.update(instance, n * timeScale, in[n].data(), o.data());
        out.push_back(std::move(o));
    }
    f.destruct(instance);
    return out;
}

}  // namespace frei0rtest

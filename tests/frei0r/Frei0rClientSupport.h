// Shared by the tests that run real frei0r clients (FFmpeg, melt, GStreamer)
// on the built filter as subprocesses: the keyed test clip, the command
// lines, raw frames read back, and the same frames through the filter's
// entry points in this process for comparison.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Frei0rTestSupport.h"

namespace frei0rtest {

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 36;
constexpr int kClipFrames = 10;  // 0.4 s at 25 fps
constexpr double kClipRate = 25;

// FFmpeg's lavfi source of the clip: testsrc2 with a disc of full alpha in
// the middle and nothing around it.
extern const char* const kKeyedClip;

// The command with FREI0R_PATH pointing at the built filter's folder.
std::string WithFilterPath(const std::string& command);
// An ffmpeg command line that prints only errors and overwrites its output.
std::string Ffmpeg(const std::string& args);

// Raw RGBA frames of the clip's size written by a client.
std::vector<Frame> RawFrames(const std::string& path);

// Of the pixels opaque in the input, the share the filter changed.
double ChangedShareOfSubject(const std::vector<Frame>& in, const std::vector<Frame>& out);

// The frames through the filter's entry points in this process, with the
// given (index, frei0r value) settings, frame n at n * timeScale.
std::vector<Frame> Direct(const std::vector<Frame>& in, const std::vector<std::pair<int, double>>& settings,
                          double timeScale);

}  // namespace frei0rtest

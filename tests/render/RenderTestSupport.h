// Shared by the render tests: the built tavlin-render run as a subprocess,
// temporary folders, and clips written and read with FFmpeg's libraries
// directly (not through the renderer's own media code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace rendertest {

struct CommandResult {
    int exitCode = -1;  // 128 + signal when killed by one
    std::string out;
    std::string err;
};

// Runs a program (found on PATH when it has no '/') with the arguments in a
// folder (empty: this one); standard input is /dev/null.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder = "");

// Runs the built tavlin-render with the arguments.
CommandResult RunTavlinRender(const std::vector<std::string>& args);

// Non-empty lines of a text.
std::vector<std::string> Lines(const std::string& text);

// Scratch folders of the render tests.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("tavlin-render-test") {}
};

void WriteTextFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);

// Straight RGBA, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// The test clip: a soft-edged disc moving left to right over a transparent
// background, with a colour gradient inside; frame n of count.
Picture ClipFrame(int n, int count, int width, int height);

// Writes count frames of ClipFrame as ProRes 4444 with alpha in a .mov, 25 fps.
// Returns an empty string on success, else what went wrong.
std::string WriteProResClip(const std::string& path, int count, int width, int height);

// A green-screen clip made with FFmpeg's own test sources (the ffmpeg
// command): 64x36, 10 frames at 25 fps, H.264, opaque; pure green (#00FF00)
// with a skin-coloured block over x 20..43, y 8..27 (top row 0). Returns an
// empty string on success, else what went wrong.
std::string WriteGreenScreenClip(const std::string& path);
constexpr int kGreenBlockLeft = 20, kGreenBlockTop = 8, kGreenBlockWidth = 24, kGreenBlockHeight = 20;

struct DecodedVideo {
    std::string error;  // empty on success
    std::string codec;
    bool hasAlpha = false;
    std::vector<Picture> frames;  // straight RGBA, top row first
};
DecodedVideo DecodeVideo(const std::string& path);

}  // namespace rendertest

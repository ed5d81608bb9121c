// Frame-time statistics and the progress bar on standard error: frames done,
// frames per second and time left, redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace render {

struct FrameStats {
    int64_t frames = 0;
    double totalSeconds = 0;    // whole frames: input, plugin, output
    double worstSeconds = 0;
    double pluginSeconds = 0;   // the plugin's process calls, finished on the GPU
    double AverageMs() const { return frames ? totalSeconds * 1000.0 / frames : 0; }
    double WorstMs() const { return worstSeconds * 1000.0; }
    double PluginMs() const { return frames ? pluginSeconds * 1000.0 / frames : 0; }
    void Add(double frameSeconds, double pluginSecondsOfFrame) {
        ++frames;
        totalSeconds += frameSeconds;
        pluginSeconds += pluginSecondsOfFrame;
        lastSeconds = frameSeconds;
        if (frameSeconds > worstSeconds) worstSeconds = frameSeconds;
    }
    // Waiting for the last frames to be written: counted to the last frame,
    // so the worst frame is never below the average.
    void AddUncounted(double seconds) {
        totalSeconds += seconds;
        lastSeconds += seconds;
        if (lastSeconds > worstSeconds) worstSeconds = lastSeconds;
    }

private:
    double lastSeconds = 0;
};

// "1:05", "0:07", "1:02:03".
std::string ClockText(double seconds);

// One line of the bar, without the carriage return: a 24-cell bar, "45/120
// frames", frames per second and the time left (when total is known).
std::string ProgressLine(int64_t done, int64_t total, double elapsedSeconds);

class Progress {
public:
    // enabled: draw at all; the bar appears only once the job has run for
    // more than half a second, so quick jobs stay quiet.
    Progress(int64_t total, bool enabled, std::FILE* stream = stderr);
    ~Progress() { Close(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(int64_t done);
    // Clears the bar line, if one was drawn.
    void Close();
    double Elapsed() const;

private:
    int64_t total;
    bool enabled;
    std::FILE* stream;
    bool drawn = false;
    std::chrono::steady_clock::time_point start, lastDraw;
};

}  // namespace render

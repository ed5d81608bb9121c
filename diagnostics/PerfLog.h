// Opt-in performance log: every instance measures each frame's GPU time
// (timestamp queries in a ring of four, read back without waiting) and CPU
// time, and every 5 seconds appends one line of averages, maxima and frame
// rate to "perf.log". Switched on by FX_PERF or by a "perf_on" marker in one
// of the candidate folders, re-evaluated every 3 seconds so it can be turned
// on and off while the host runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PluginInfoStruct;

namespace diagnostics {

// Per-instance measurement state; inactive until a check finds logging on.
struct PerfStats {
    bool active = false;
    bool queriesCreated = false;
    // Four (start, end) timestamp pairs, one per ring slot: slot i uses
    // queries[2 * i] and queries[2 * i + 1].
    uint32_t queries[8] = {};
    bool pending[4] = {};
    int ringPosition = 0;
    double nextCheck = 0.0;  // monotonic seconds
    double nextLog = 0.0;
    double windowStart = 0.0;
    double frameStart = 0.0;
    double cpuSum = 0.0;  // milliseconds over the window
    double cpuMax = 0.0;
    double gpuSum = 0.0;
    double gpuMax = 0.0;
    int frameCount = 0;
    int gpuCount = 0;
    std::string logFolder;  // ends in a separator, or empty for the current directory
};

// Start of the frame's pipeline, right after the host viewport is read. With
// logging off this costs one clock read and one comparison.
void PerfFrameBegin(PerfStats& stats);

// Very end of the frame; width and height of the host viewport, the render
// scale chosen for the frame (1 = full size).
void PerfFrameEnd(PerfStats& stats, int width, int height, float scale);

// For the instance's GL clean-up: deletes the eight queries (they belong to
// the context going away), clears the created and pending flags and keeps
// the active flag and the window, so the next active frame recreates them.
void PerfReleaseQueries(PerfStats& stats);

// Candidate folders in search order, each ending in the path separator: the
// user's documents folder + "VeyFX", then $OneDrive, $USERPROFILE and $PUBLIC
// each + "Documents" + "VeyFX" when set. Built once per process (again only while
// empty); no folder is ever created.
std::vector<std::string> PerfLogFolders();

// The plugin's name field (16 bytes, not necessarily terminated) as a string
// of at most 16 characters; empty without plugin information.
std::string PluginNameField(const PluginInfoStruct* info);

// One log line, the time stamp being "%Y-%m-%d %H:%M:%S". gpuAverage is -1
// when the window had no GPU sample.
std::string FormatPerfLine(const std::string& timeStamp, const std::string& name, int width, int height,
                           float scale, double fps, double gpuAverage, double gpuMax, double cpuAverage,
                           double cpuMax);

// Seams for tests. Each setter takes null to restore the real service.
using PerfClockFn = double (*)();                        // monotonic seconds
using PerfPathExistsFn = bool (*)(const std::string&);   // file or directory exists
using PerfEnvironmentFn = const char* (*)(const char*);  // value, or null when unset
using PerfDocumentsFn = std::string (*)();               // documents folder, no trailing separator
void SetPerfClock(PerfClockFn fn);
void SetPerfPathExists(PerfPathExistsFn fn);
void SetPerfEnvironment(PerfEnvironmentFn fn);
void SetPerfDocumentsLookup(PerfDocumentsFn fn);
// Forgets the candidate list, the documents lookup, the scan result and the
// scan time, as at process start.
void ResetPerfScanState();

}  // namespace diagnostics

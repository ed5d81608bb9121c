/*
 * Measures each instance's frames between PerfFrameBegin and PerfFrameEnd and appends a summary
 * line to a log file when a window closes. The decision to log is made once for the process in a
 * shared ScanState; each PerfStats copies the outcome at its own check, so several instances share
 * one round of file probes. GPU times come back some frames late, and a sample counts in the
 * window in which it is read. Begin must come before End in a frame, with the same GL context
 * current for both and for PerfReleaseQueries.
 */
#include "diagnostics/PerfLog.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ffgl/FFGLPluginInfo.h"
#include "ffgl/FFGLTypes.h"
#include "platform/LibraryStatic.h"
#include "platform/Platform.h"

namespace diagnostics {

namespace {

constexpr double kCheckInterval = 3.0;  // seconds between enable checks
constexpr double kScanInterval = 3.0;   // seconds between marker scans
constexpr double kScanFuture = 10.0;    // a scan time further ahead is stale
constexpr double kLogInterval = 5.0;    // seconds per log window

// Needed because std::getenv returns char*, and a function pointer with that return type does not
// convert to PerfEnvironmentFn.
const char* RealEnvironment(const char* name) { return std::getenv(name); }

PerfClockFn g_clock = &platform::MonotonicSeconds;
PerfPathExistsFn g_pathExists = &platform::PathExists;
PerfEnvironmentFn g_environment = &RealEnvironment;
PerfDocumentsFn g_documents = &platform::DocumentsFolder;

// Shared by every instance in the process; never freed, so instances torn
// down during static destruction still find it.
struct ScanState {
    // Empty means not built yet; Folders() tries again on each call until something is found.
    std::vector<std::string> folders;
    std::string documents;
    // Set before the lookup, so an empty answer is remembered too and the lookup is not repeated.
    bool documentsTried = false;
    bool enabled = false;
    std::string chosen;
    // Zero makes the first check scan at once.
    double nextScan = 0.0;
};

ScanState& Scan() { return platform::LibraryStatic<ScanState>(); }

// Unloading the library: the folder texts go, so nothing of the scan stays
// on the heap; a later frame simply scans again.
const platform::AtUnload forgetScan([] { Scan() = ScanState(); });

// The order matters: RunScan takes the first folder with a marker and falls back to the first
// entry. Duplicates are not removed, so one folder may be probed twice.
const std::vector<std::string>& Folders() {
    ScanState& s = Scan();
    if (!s.folders.empty()) return s.folders;
    if (!s.documentsTried) {
        s.documentsTried = true;
        s.documents = g_documents();
    }
    const std::string sep(1, platform::kPathSeparator);
    if (!s.documents.empty()) s.folders.push_back(s.documents + sep + "VeyFX" + sep);
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        const char* value = g_environment(name);
        if (value) s.folders.push_back(std::string(value) + sep + "Documents" + sep + "VeyFX" + sep);
    }
    return s.folders;
}

// The variable alone switches logging on, but the markers are still searched because a marker also
// decides where the log goes. Without a marker the first candidate is used, whether or not it
// exists; without candidates the folder stays empty.
void RunScan(ScanState& s, double now) {
    s.nextScan = now + kScanInterval;
    s.enabled = g_environment("FX_PERF") != nullptr;
    s.chosen.clear();
    const std::vector<std::string>& folders = Folders();
    for (const std::string& folder : folders) {
        if (g_pathExists(folder + "perf_on")) {
            s.enabled = true;
            s.chosen = folder;
            return;
        }
    }
    if (s.enabled && !folders.empty()) s.chosen = folders.front();
}

// Resets the sums only. Queries still in flight keep their pending flags, so their results count
// in the new window.
void StartWindow(PerfStats& st, double now) {
    st.nextLog = now + kLogInterval;
    st.windowStart = now;
    st.frameCount = 0;
    st.gpuCount = 0;
    st.cpuSum = st.cpuMax = 0.0;
    st.gpuSum = st.gpuMax = 0.0;
}

}  // namespace

// Swapping a service does not drop cached results: a documents folder already looked up stays
// until ResetPerfScanState.
void SetPerfClock(PerfClockFn fn) { g_clock = fn ? fn : &platform::MonotonicSeconds; }
void SetPerfPathExists(PerfPathExistsFn fn) { g_pathExists = fn ? fn : &platform::PathExists; }
void SetPerfEnvironment(PerfEnvironmentFn fn) { g_environment = fn ? fn : &RealEnvironment; }
void SetPerfDocumentsLookup(PerfDocumentsFn fn) { g_documents = fn ? fn : &platform::DocumentsFolder; }

void ResetPerfScanState() { Scan() = ScanState(); }

std::vector<std::string> PerfLogFolders() { return Folders(); }

std::string PluginNameField(const PluginInfoStruct* info) {
    // One byte more than the field and zero-filled, so a name using all 16 bytes is still
    // terminated. The sizeof does not evaluate info, so null is fine here.
    char name[sizeof info->PluginName + 1] = {};
    if (info) std::memcpy(name, info->PluginName, sizeof info->PluginName);
    return name;
}

std::string FormatPerfLine(const std::string& timeStamp, const std::string& name, int width, int height,
                           float scale, double fps, double gpuAverage, double gpuMax, double cpuAverage,
                           double cpuMax) {
    const char* format =
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
    const float percent = scale * 100.0f;
    // The first pass only measures, so a long name cannot be cut off. Both calls must pass the
    // same arguments in the same order.
    const int length = std::snprintf(nullptr, 0, format, timeStamp.c_str(), name.c_str(), width, height,
                                     percent, fps, gpuAverage, gpuMax, cpuAverage, cpuMax);
    if (length <= 0) return std::string();
    // The extra byte takes the terminator snprintf writes; pop_back removes it again.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&line[0], line.size(), format, timeStamp.c_str(), name.c_str(), width, height, percent, fps,
                  gpuAverage, gpuMax, cpuAverage, cpuMax);
    line.pop_back();
    return line;
}

void PerfFrameBegin(PerfStats& st) {
    const double now = g_clock();
    if (now >= st.nextCheck) {
        st.nextCheck = now + kCheckInterval;
        ScanState& s = Scan();
        // The second condition handles a clock that went backwards: with nextScan at 103 and now
        // at 90, 103 is beyond 100, so the scan runs instead of waiting.
        if (now >= s.nextScan || s.nextScan > now + kScanFuture) RunScan(s, now);
        st.logFolder = s.chosen;
        if (!s.enabled) {
            st.active = false;
            return;
        }
        if (!st.active) {
            // A fresh window keeps the time spent switched off out of the frame rate.
            StartWindow(st, now);
            st.active = true;
        }
    } else if (!st.active) {
        return;
    }

    st.frameStart = now;
    if (!st.queriesCreated) {
        glGenQueries(8, st.queries);
        st.queriesCreated = true;
        std::fill(std::begin(st.pending), std::end(st.pending), false);
        st.ringPosition = 0;
    }
    for (int slot = 0; slot < 4; ++slot) {
        if (!st.pending[slot]) continue;
        GLint available = 0;
        // Asking for the end stamp is enough: it was issued after the start stamp, so once it is
        // available neither read below waits.
        glGetQueryObjectiv(st.queries[2 * slot + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(st.queries[2 * slot], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(st.queries[2 * slot + 1], GL_QUERY_RESULT, &end);
        st.pending[slot] = false;
        // Also guards the unsigned subtraction, which would wrap if end were smaller. A difference
        // of 2500000 ns gives 2.5 ms.
        if (end > start) {
            const double g = static_cast<double>(end - start) / 1000000.0;
            st.gpuCount += 1;
            st.gpuSum += g;
            st.gpuMax = std::max(st.gpuMax, g);
        }
    }
    // The slot becomes pending only in PerfFrameEnd, so a frame that never reaches its end simply
    // has its start stamp overwritten by the next one.
    if (!st.pending[st.ringPosition]) glQueryCounter(st.queries[2 * st.ringPosition], GL_TIMESTAMP);
}

void PerfFrameEnd(PerfStats& st, int width, int height, float scale) {
    if (!st.active) return;
    const double now = g_clock();
    // With all four slots still in flight this frame goes unsampled on the GPU.
    if (st.queriesCreated && !st.pending[st.ringPosition]) {
        glQueryCounter(st.queries[2 * st.ringPosition + 1], GL_TIMESTAMP);
        st.pending[st.ringPosition] = true;
        st.ringPosition = (st.ringPosition + 1) % 4;
    }
    const double c = (now - st.frameStart) * 1000.0;
    st.frameCount += 1;
    st.cpuSum += c;
    st.cpuMax = std::max(c, st.cpuMax);
    if (now < st.nextLog) return;

    // The window closes at the first frame end past nextLog and may run longer than 5 seconds, so
    // the rate uses the real span: 330 frames in 5.5 s give 60 fps. The lower bound avoids
    // dividing by zero.
    const double elapsed = std::max(now - st.windowStart, 0.001);
    const std::string name = PluginNameField(
        GetRegisteredPluginInfo() ? GetRegisteredPluginInfo()->GetPluginInfo() : nullptr);
    const std::string stamp = platform::LocalTimeText("%Y-%m-%d %H:%M:%S");
    const std::string line =
        FormatPerfLine(stamp, name, width, height, scale, st.frameCount / elapsed,
                       st.gpuCount > 0 ? st.gpuSum / st.gpuCount : -1.0, st.gpuMax,
                       st.cpuSum / std::max(st.frameCount, 1), st.cpuMax);
    // A line that cannot be written is dropped; the window restarts anyway.
    if (std::FILE* file = platform::OpenForAppend(st.logFolder + "perf.log")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    StartWindow(st, now);
}

void PerfReleaseQueries(PerfStats& st) {
    if (st.queriesCreated) {
        glDeleteQueries(8, st.queries);
        std::fill(std::begin(st.queries), std::end(st.queries), 0u);
    }
    st.queriesCreated = false;
    // Without this, the next PerfFrameBegin could ask for results from names that were never
    // issued. The ring position is reset there when the queries are recreated.
    std::fill(std::begin(st.pending), std::end(st.pending), false);
}

}  // namespace diagnostics

/*
 * Formats clock times and a progress bar, and redraws the bar on one terminal line. Update
 * measures the time, decides whether a redraw is due and prints what ProgressLine builds; Close
 * erases the line, with the drawn flag recording whether there is one.
 */
#include "tools/render/Progress.h"

#include <cmath>

namespace render {

std::string ClockText(double seconds) {
    // Converting an infinite or NaN value to an integer is undefined, so such values become 0.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounds to the nearest second before splitting, so 59.6 gives "1:00", not "0:60".
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string ProgressLine(int64_t done, int64_t total, double elapsed) {
    constexpr int kCells = 24;
    const double fps = elapsed > 0 ? done / elapsed : 0;
    std::string bar = "[";
    const double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0;
    const int filled = static_cast<int>(fraction * kCells);
    // 45 of 120 fills 9 cells, then one '>' and 14 dots. At 100% all 24 are filled and no '>'
    // remains.
    for (int i = 0; i < kCells; ++i) bar += i < filled ? '#' : (i == filled && total > 0 ? '>' : '.');
    bar += "]";
    char text[160];
    if (total > 0) {
        // Uses the average rate so far: 45 frames in 3 seconds is 15 fps, leaving 5 seconds for
        // the other 75.
        const double left = fps > 0 ? (total - done) / fps : 0;
        std::snprintf(text, sizeof text, "%s %lld/%lld frames  %.1f fps  %s left", bar.c_str(),
                      static_cast<long long>(done), static_cast<long long>(total), fps, ClockText(left).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s %lld frames  %.1f fps  %s", bar.c_str(), static_cast<long long>(done), fps,
                      ClockText(elapsed).c_str());
    }
    return text;
}

Progress::Progress(int64_t t, bool e, std::FILE* s)
    : total(t), enabled(e), stream(s), start(std::chrono::steady_clock::now()), lastDraw(start) {}

double Progress::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Progress::Update(int64_t done) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const bool last = total > 0 && done >= total;
    // The last frame skips the 100 ms spacing but not the half-second wait.
    if (elapsed < 0.5 || (!last && drawn && now - lastDraw < std::chrono::milliseconds(100))) return;
    std::fprintf(stream, "\r%s\x1b[K", ProgressLine(done, total, elapsed).c_str());
    std::fflush(stream);
    drawn = true;
    lastDraw = now;
}

void Progress::Close() {
    if (drawn) {
        std::fprintf(stream, "\r\x1b[K");
        std::fflush(stream);
    }
    // Makes a second Close, such as the destructor's, do nothing.
    drawn = false;
}

}  // namespace render

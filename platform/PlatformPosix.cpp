// What Linux and macOS share: standard error, the POSIX real-time clock, file
// names as byte strings and the reentrant local time.
#include "platform/Platform.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace platform {

void DebugOutput(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Nanoseconds on Linux, microseconds on macOS: the finest each system keeps.
int64_t WallClockNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// UTF-8 paths are used as they are, and a path that is not valid UTF-8 is
// used as the bytes it is.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

std::string LocalTimeText(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace platform

// The few operating-system services the plugin needs, behind one thin seam so
// other platforms only replace the implementation file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// An opaque handle identifying the GL context current on this thread, or null.
void* CurrentGLContext();

// Diagnostic text for a developer attached to the process (the debugger
// output stream on platforms that have one).
void DebugOutput(const char* text);

// System wall clock, nanoseconds since the Unix epoch.
int64_t WallClockNanoseconds();

// Steady clock in seconds; only differences are meaningful.
double MonotonicSeconds();

// True when the variable exists in the environment, whatever its value.
bool EnvironmentHas(const char* name);

// The value of an environment variable, or empty when unset.
std::string EnvironmentValue(const char* name);

// Separator between the parts of a path on this system.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The user's documents folder (UTF-8) without a trailing separator, or empty.
std::string DocumentsFolder();

// True when something (file or directory) exists at the UTF-8 path.
bool PathExists(const std::string& path);

// Opens the UTF-8 path for appending bytes unchanged; null when it cannot.
std::FILE* OpenForAppend(const std::string& path);

// The current local time formatted with strftime's format; empty when the
// time cannot be converted.
std::string LocalTimeText(const char* format);

}  // namespace platform

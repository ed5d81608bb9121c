// Stand-ins for what a macOS slice imports from libSystem: each import's
// Mach-O name (leading underscore included) and the Linux function or
// variable bound in its place. Most are glibc's own (the same C calling
// convention); the rest translate where macOS's structures or constants
// differ (MacTypes.cpp). An architecture adds its own (Architecture.h).
#pragma once

#include <cstddef>
#include <string>

namespace macrun {

struct StandIn {
    const char* name;
    const void* address;
};

// The stand-in for an import, or null when there is none.
const void* FindStandIn(const std::string& name);

// The stand-ins every architecture shares; `count` receives their number.
const StandIn* SharedStandIns(size_t& count);

// Runs, last registered first, the exit handlers the slice registered
// through __cxa_atexit; done when the slice is unloaded, before unmapping.
void RunExitHandlers();

// Frees what the stand-ins made for the slice; at unload, after the exit handlers.
void ReleaseStandIns();

// For the tests: the slice's next allocation (malloc or posix_memalign)
// fails, once; and how many exceptions the slice has raised so far.
void FailNextAllocation();
unsigned ExceptionsRaised();

}  // namespace macrun

// One slice of a macOS bundle made runnable in this process, in the order
// dyld does it: mapped, rebased and bound (every import to its stand-in),
// its thread-local descriptors prepared, its unwind information bridged,
// its initialisers run. Destroying it runs the exit handlers the slice
// registered, then takes everything down and unmaps it.
#pragma once

#include <string>

#include "tests/mac/run/MachOImage.h"
#include "tests/mac/run/ThreadLocals.h"
#include "tests/mac/run/UnwindBridge.h"

namespace macrun {

class SliceLoader {
public:
    SliceLoader() = default;
    SliceLoader(const SliceLoader&) = delete;
    SliceLoader& operator=(const SliceLoader&) = delete;
    ~SliceLoader();

    // Loads this architecture's slice of `executable`; false with the reason.
    bool Load(const std::string& executable, std::string& error);

    // An exported symbol by its Mach-O name, or null.
    void* Export(const char* name) const { return image_.FindExport(name); }

private:
    // Declared first so it is unmapped last.
    MachOImage image_;
    UnwindBridge unwind_;
    ThreadLocalTemplate threadLocals_;
    bool threadLocalsReady_ = false;
    bool initialised_ = false;
};

}  // namespace macrun

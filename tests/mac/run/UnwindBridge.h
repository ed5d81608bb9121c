// The slice's compact unwind information (__TEXT,__unwind_info) rewritten as
// DWARF frame descriptions and registered with the system unwinder, so a
// C++ exception thrown inside the slice unwinds through its frames to its
// own catch handlers. The slice's personality routine and language-specific
// data areas are its own; only the frame rules are translated, per
// architecture (Architecture.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mac/run/MachOImage.h"

namespace macrun {

class UnwindBridge {
public:
    UnwindBridge() = default;
    UnwindBridge(const UnwindBridge&) = delete;
    UnwindBridge& operator=(const UnwindBridge&) = delete;
    ~UnwindBridge();

    // Builds and registers the table; false with the reason (an encoding the
    // architecture does not translate, damaged unwind information).
    bool Register(const MachOImage& image, std::string& error);

    // How many functions the registered table describes.
    size_t Functions() const { return functions_; }

private:
    std::vector<uint8_t> table_;  // CIEs and FDEs, ending with a zero length
    size_t functions_ = 0;
    bool registered_ = false;
};

}  // namespace macrun

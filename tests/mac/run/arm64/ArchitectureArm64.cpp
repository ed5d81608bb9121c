// The arm64 slice: its CPU type and its own stand-ins. The printf family
// re-packs its variadic arguments (AppleVarargs.h); the rest are functions
// the x86_64 slice imports under other names (stat there is stat$INODE64,
// with the same 144-byte structure). Its compact-unwind modes are in
// CompactUnwindArm64.cpp.
#include <cstdlib>
#include <strings.h>

#include "tests/mac/run/Architecture.h"
#include "tests/mac/run/MacTypes.h"
#include "tests/mac/run/arm64/AppleVarargs.h"

namespace macrun {

const uint32_t kCpuType = 0x0100000C;

const StandIn* ArchStandIns(size_t& count) {
    static const StandIn standIns[] = {
        {"_fprintf", reinterpret_cast<const void*>(&macrun_arm64_fprintf)},
        {"_snprintf", reinterpret_cast<const void*>(&macrun_arm64_snprintf)},
        {"_vfprintf", reinterpret_cast<const void*>(&macrun_arm64_vfprintf)},
        {"_stat", reinterpret_cast<const void*>(&mac::Stat)},
        {"_aligned_alloc", reinterpret_cast<const void*>(&aligned_alloc)},
        {"_bzero", reinterpret_cast<const void*>(&bzero)},
    };
    count = sizeof standIns / sizeof standIns[0];
    return standIns;
}

}  // namespace macrun

// What one processor architecture gives the Mach-O loader. The loader itself
// (mapping, fixups, the shared stand-ins, thread-local blocks, the unwind
// bridge, the FFGL entry) is the same for every slice; exactly one
// architecture folder (x86_64/ or arm64/) is compiled into it and defines:
//
//   kCpuType          the Mach-O CPU type of the slice to load;
//   ArchStandIns()    stand-ins whose calling convention differs from
//                     Linux's on this architecture (variadic functions on
//                     arm64), looked up before the shared table;
//   macrun_tlv_thunk  the function each __thread_vars descriptor calls: it
//                     gets the descriptor's address in the first argument
//                     register, returns the variable's address in the result
//                     register, and keeps every other register (callers
//                     compiled for macOS rely on that); it gets the address
//                     from macrun_tlv_address (ThreadLocals.h);
//   DescribeFrame()   the call-frame rules of one compact-unwind encoding,
//                     as DWARF CFA instructions, for the unwind bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mac/run/StandIns.h"

namespace macrun {

extern const uint32_t kCpuType;

// This architecture's own stand-ins; `count` receives their number.
const StandIn* ArchStandIns(size_t& count);

// How the unwinder finds a frame's caller, in DWARF terms: what every
// function shares (return-address column, data alignment, the state at a
// function's entry), then the rules for one function's body.
struct CieRules {
    uint8_t returnAddressColumn = 0;
    int8_t dataAlignment = 0;           // factor of DW_CFA_offset's operand
    std::vector<uint8_t> initial;       // the state at a function's entry
};

const CieRules& ArchCieRules();

// The rules for `encoding` (the mode bits and the mode's fields), appended
// to `instructions` as DWARF call-frame instructions. False, with the reason, for a mode this architecture does not
// translate; encodings of "no unwind information" (leaves) and of "see the
// slice's __eh_frame" are not passed here.
bool DescribeFrame(uint32_t encoding, std::vector<uint8_t>& instructions, std::string& error);

// True when `encoding` says "described by the slice's own __eh_frame".
bool UsesDwarfSection(uint32_t encoding);

}  // namespace macrun

extern "C" void macrun_tlv_thunk();

// Apple's arm64 calling convention passes every variadic argument on the
// stack, each in its own 8-byte slot (integers widened, floats as doubles),
// and its va_list is a plain pointer to the next slot. glibc's aarch64
// va_list is a structure over register save areas, so a slice's printf
// family cannot call glibc's directly: these stand-ins take the slots and
// format one conversion at a time with glibc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace macrun {

// Appends `format` with its conversions filled from `slots` (an Apple
// va_list) to `out`. False, with `out` holding the reason, for a conversion
// that cannot be re-packed (positional arguments).
bool FormatAppleSlots(const char* format, const uint64_t* slots, std::string& out);

}  // namespace macrun

// The members of the family the arm64 slice imports. The va_list forms take
// the Apple va_list (the slot pointer); they are also the targets of the
// variadic entries (VariadicEntriesArm64.S), which pass the caller's stack
// pointer as that pointer.
extern "C" {
int macrun_arm64_vfprintf(FILE* stream, const char* format, const uint64_t* slots);
int macrun_arm64_vsnprintf(char* buffer, size_t size, const char* format, const uint64_t* slots);

int macrun_arm64_fprintf(FILE* stream, const char* format, ...);
int macrun_arm64_snprintf(char* buffer, size_t size, const char* format, ...);
}

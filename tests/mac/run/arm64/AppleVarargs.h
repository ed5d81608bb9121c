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

// The va_list forms, bound in place of the slice's vfprintf, vsnprintf...
// (the Apple va_list is the slot pointer), and the targets of the variadic
// entries (VariadicEntriesArm64.S), which pass the caller's stack pointer.
extern "C" {
int macrun_arm64_vfprintf(FILE* stream, const char* format, const uint64_t* slots);
int macrun_arm64_vprintf(const char* format, const uint64_t* slots);
int macrun_arm64_vsnprintf(char* buffer, size_t size, const char* format, const uint64_t* slots);
int macrun_arm64_vsprintf(char* buffer, const char* format, const uint64_t* slots);
int macrun_arm64_vasprintf(char** result, const char* format, const uint64_t* slots);

int macrun_arm64_fprintf(FILE* stream, const char* format, ...);
int macrun_arm64_printf(const char* format, ...);
int macrun_arm64_snprintf(char* buffer, size_t size, const char* format, ...);
int macrun_arm64_sprintf(char* buffer, const char* format, ...);
int macrun_arm64_asprintf(char** result, const char* format, ...);
}

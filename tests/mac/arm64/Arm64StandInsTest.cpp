// The arm64 pieces of the Mach-O loader, run under qemu: the printf family
// fed as code compiled for macOS feeds it (variadic arguments in 8-byte
// stack slots, va_list a pointer to them), the thread-local thunk keeping
// every register but x0, and the compact-unwind modes as DWARF rules.
// Self-checking (no GoogleTest for aarch64 here): one line per failed
// check, then "N passed, N failed".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/mac/run/Architecture.h"
#include "tests/mac/run/arm64/AppleVarargs.h"

extern "C" void arm64_probe_thunk(void* descriptor, void (*thunk)(), const uint64_t* in, uint64_t* out);

namespace {

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
}

uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The upper half of a slot is whatever the caller's register held: macOS
// code stores an int with a 32-bit store into the 8-byte slot.
constexpr uint64_t kHigh = 0xDEADBEEF00000000ull;

struct FormatCase {
    const char* format;
    std::vector<uint64_t> slots;
    const char* expected;
};

void FormatsLikeMacOS() {
    static const char text[] = "text";
    const std::vector<FormatCase> cases = {
        {"plain", {}, "plain"},
        {"%d|%i|%u", {kHigh | 0xFFFFFFFBu, kHigh | 42, kHigh | 0xFFFFFFFFu}, "-5|42|4294967295"},
        {"%hhd %hhu %hd %hu", {kHigh | 0x1FF, kHigh | 0x1FF, kHigh | 0x18000, kHigh | 0x18000}, "-1 255 -32768 32768"},
        {"%ld %lu %lld %zu %jd %td %qd",
         {0xFFFFFFFFFFFFFFFEull, 1ull << 40, 1ull << 62, 7, 8, 9, 10},
         "-2 1099511627776 4611686018427387904 7 8 9 10"},
        {"%x %X %#o %08x", {kHigh | 0xBEEF, kHigh | 0xBEEF, kHigh | 8, kHigh | 0x1234}, "beef BEEF 010 00001234"},
        {"%lx", {0x123456789ABCDEFull}, "123456789abcdef"},
        {"%s=%5s|%-5s|%.2s", {Address(text), Address(text), Address(text), Address(text)}, "text= text|text |te"},
        {"%s", {0}, "(null)"},
        {"%c%c%%", {kHigh | 'o', kHigh | 'k'}, "ok%"},
        {"%f %.3f %e %g", {Bits(1.5), Bits(3.14159), Bits(12345.678), Bits(0.0001)},
         "1.500000 3.142 1.234568e+04 0.0001"},
        {"%Lf %a", {Bits(2.25), Bits(1.0)}, "2.250000 0x1p+0"},
        {"%*d|%-*d|%.*f", {kHigh | 5, kHigh | 42, kHigh | 0xFFFFFFFDu, kHigh | 7, kHigh | 2, Bits(2.0 / 3.0)},
         "   42|7  |0.67"},
        {"%+d % d %+.1f", {kHigh | 3, kHigh | 3, Bits(-0.25)}, "+3  3 -0.2"},
        {"%d %f %d %f %d %f %d %f %d %f",
         {1, Bits(1.0), 2, Bits(2.0), 3, Bits(3.0), 4, Bits(4.0), 5, Bits(5.0)},
         "1 1.000000 2 2.000000 3 3.000000 4 4.000000 5 5.000000"},
    };
    for (const FormatCase& c : cases) {
        std::string out;
        const bool ok = macrun::FormatAppleSlots(c.format, c.slots.data(), out);
        Check(ok && out == c.expected, std::string("format \"") + c.format + "\": \"" + out + "\", expected \"" +
                                           c.expected + "\"");
    }

    int count = -1;
    const uint64_t countSlots[] = {Address(text), Address(&count)};
    std::string out;
    Check(macrun::FormatAppleSlots("%s%n!", countSlots, out) && out == "text!" && count == 4,
          "%n stores the count so far (" + std::to_string(count) + ")");

    for (const char* refused : {"%1$d", "%w", "%k"}) {
        out.clear();
        Check(!macrun::FormatAppleSlots(refused, countSlots, out), std::string("refuses \"") + refused + "\"");
    }
}

// A va_list built by hand as macOS code builds one: a pointer to slots.
void TakesAnAppleVaList() {
    const uint64_t slots[] = {kHigh | 12345, Bits(0.5)};
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    const int n = macrun_arm64_vsnprintf(buffer, 6, "%d %.1f", slots);
    Check(n == 9 && std::strcmp(buffer, "12345") == 0 && buffer[6] == 'x',
          "vsnprintf truncates to the size and answers the whole length (" + std::to_string(n) + ", \"" +
              std::string(buffer, 5) + "\")");
    Check(macrun_arm64_vsnprintf(nullptr, 0, "%d %.1f", slots) == 9, "vsnprintf of size 0 only measures");

    FILE* file = std::tmpfile();
    Check(macrun_arm64_vfprintf(file, "[%d]", slots) == 7, "vfprintf answers the length written");
    std::rewind(file);
    char read[16] = {};
    Check(std::fgets(read, sizeof read, file) && std::strcmp(read, "[12345]") == 0, "vfprintf writes the text");
    std::fclose(file);
}

// The variadic entries called as macOS code calls them. A function with more
// integer arguments than the eight argument registers gets the rest on the
// stack, 8 bytes each, where Apple's convention puts variadic arguments;
// the registers past the named arguments hold junk, which the entries must
// not read.
void EntriesReadTheStack() {
    constexpr uint64_t junk = 0x4A554E4B4A554E4Bull;
    using Snprintf = int (*)(char*, size_t, const char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                             uint64_t, uint64_t);
    using Fprintf = int (*)(FILE*, const char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                           uint64_t, uint64_t);
    static const char word[] = "disc";
    const uint64_t a = kHigh | 7, b = Bits(0.25), c = Address(word);

    char buffer[64] = {};
    const int n = reinterpret_cast<Snprintf>(&macrun_arm64_snprintf)(buffer, sizeof buffer, "%d %.2f %s", junk, junk,
                                                                    junk, junk, junk, a, b, c);
    Check(n == 11 && std::strcmp(buffer, "7 0.25 disc") == 0, std::string("snprintf entry: \"") + buffer + "\"");

    FILE* file = std::tmpfile();
    reinterpret_cast<Fprintf>(&macrun_arm64_fprintf)(file, "%s:%d", junk, junk, junk, junk,
                                                     junk, junk, c, a, b);
    std::rewind(file);
    char read[16] = {};
    Check(std::fgets(read, sizeof read, file) && std::strcmp(read, "disc:7") == 0,
          std::string("fprintf entry: \"") + read + "\"");
    std::fclose(file);
}

void ThunkKeepsRegisters() {
    constexpr size_t kWords = 20 + 64;  // x1-x18, flags, padding, v0-v31
    uint64_t in[kWords] = {}, out[kWords] = {};
    for (size_t i = 0; i < 18; ++i) in[i] = 0x0101010101010101ull * (i + 1);
    in[18] = 0xA0000000;  // N and C set
    for (size_t i = 20; i < kWords; ++i) in[i] = 0x1000000000000000ull | (i * 0x10001);
    uint64_t descriptor[3] = {};
    arm64_probe_thunk(descriptor, &macrun_tlv_thunk, in, out);
    Check(out[0] == Address(descriptor) + 8, "the thunk answers the address in x0");
    for (size_t i = 0; i < 18; ++i)
        Check(out[i + 1] == in[i], "the thunk keeps x" + std::to_string(i + 1));
    Check(out[19] == in[18], "the thunk keeps the condition flags");
    for (size_t i = 20; i < kWords; ++i)
        Check(out[i] == in[i], "the thunk keeps v" + std::to_string((i - 20) / 2) + (i % 2 ? " (high)" : " (low)"));
}

struct UnwindCase {
    uint32_t encoding;
    bool ok;
    std::vector<uint8_t> rules;
};

void CompactUnwindAsDwarf() {
    const std::vector<UnwindCase> cases = {
        // Frame record only: CFA = x29 + 16, x29 at CFA-16, x30 at CFA-8.
        {0x04000000, true, {0x0c, 29, 16, 0x80 | 29, 2, 0x80 | 30, 1}},
        // x19/x20 and x23/x24 saved, then d8/d9: one slot after another
        // below the frame record, pairs that are not saved taking none.
        {0x04000105,
         true,
         {0x0c, 29, 16, 0x80 | 29, 2, 0x80 | 30, 1, 0x80 | 19, 3, 0x80 | 20, 4, 0x80 | 23, 5, 0x80 | 24, 6, 0x05, 72,
          7, 0x05, 73, 8}},
        // Frameless, 48 bytes of stack (the size in 16-byte units).
        {0x02003000, true, {0x0e, 48}},
        {0x02000000, true, {0x0e, 0}},
        {0x02003001, false, {}},  // frameless with saved registers
        {0x01000000, false, {}},  // not an arm64 mode
    };
    for (const UnwindCase& c : cases) {
        std::vector<uint8_t> rules;
        std::string error;
        const bool ok = macrun::DescribeFrame(c.encoding, rules, error);
        char name[32];
        std::snprintf(name, sizeof name, "encoding 0x%08x", c.encoding);
        Check(ok == c.ok && (!ok || rules == c.rules), std::string(name) + (ok ? " rules differ" : ": " + error));
    }
    Check(macrun::UsesDwarfSection(0x03000000) && !macrun::UsesDwarfSection(0x04000000),
          "mode 3 is the one that points into __eh_frame");
    const macrun::CieRules& cie = macrun::ArchCieRules();
    Check(cie.returnAddressColumn == 30 && cie.dataAlignment == -8 &&
              cie.initial == std::vector<uint8_t>{0x0c, 31, 0},
          "at entry the CFA is sp and the return address is in x30");
}

}  // namespace

int main() {
    FormatsLikeMacOS();
    TakesAnAppleVaList();
    EntriesReadTheStack();
    ThunkKeepsRegisters();
    CompactUnwindAsDwarf();
    std::printf("arm64 stand-ins: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

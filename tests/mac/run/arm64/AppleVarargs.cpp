/*
 * Turns a printf format and a run of 8-byte slots into text, parsing each conversion, narrowing
 * its slot to the C type and letting glibc's snprintf render it. FormatAppleSlots walks the format
 * and the slots in step, so one slot too many or too few shifts every later argument. Both extern
 * "C" entries get a finished string from Formatted, which aborts on failure, and only then write
 * to the stream or buffer.
 */
#include "tests/mac/run/arm64/AppleVarargs.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace macrun {

namespace {

// One conversion, parsed from the format.
struct Conversion {
    std::string flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    std::string length;  // hh h l ll j z t q L
    char kind = 0;
};

// Takes the pointer by reference so the caller's position moves on. Only the low 32 bits count:
// 0x00000000FFFFFFFB gives -5.
int TakeInt(const uint64_t*& slots) { return static_cast<int>(static_cast<uint32_t>(*slots++)); }

// glibc's text for one conversion with its argument already in C form.
template <typename T>
void Append(std::string& out, const Conversion& c, const char* length, T value) {
    // Width and precision go in as digits even when they came from `*`, so snprintf needs just one
    // argument. Flags "-", width 8, precision 3 and kind 'd' with "ll" give "%-8.3lld".
    std::string directive = "%" + c.flags;
    if (c.width >= 0) directive += std::to_string(c.width);
    if (c.precision >= 0) directive += "." + std::to_string(c.precision);
    directive += length;
    directive += c.kind;
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    // Zero is an empty result, such as "%s" with "", and negative is a glibc error; both append
    // nothing.
    if (n <= 0) return;
    const size_t at = out.size();
    // The extra byte holds snprintf's terminating null; the last resize drops it.
    out.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(&out[at], static_cast<size_t>(n) + 1, directive.c_str(), value);
    out.resize(at + static_cast<size_t>(n));
}

// An integer slot narrowed as the length modifier says (arm64 macOS: long
// and every 64-bit type are 8 bytes).
int64_t Signed(uint64_t slot, const std::string& length) {
    // Slot 0xFF gives -1 for "hh" but 255 for "h".
    if (length == "hh") return static_cast<signed char>(slot);
    if (length == "h") return static_cast<short>(slot);
    if (length.empty()) return static_cast<int>(slot);
    return static_cast<int64_t>(slot);
}

// Without this, the upper bits of a slot would show: all ones with no length must print
// 4294967295.
uint64_t Unsigned(uint64_t slot, const std::string& length) {
    if (length == "hh") return static_cast<unsigned char>(slot);
    if (length == "h") return static_cast<unsigned short>(slot);
    if (length.empty()) return static_cast<unsigned>(slot);
    return slot;
}

// The store must be as wide as the caller's object, or it would overwrite what lies beside it.
void StoreCount(void* target, const std::string& length, size_t count) {
    if (length == "hh") *static_cast<signed char*>(target) = static_cast<signed char>(count);
    else if (length == "h") *static_cast<short*>(target) = static_cast<short>(count);
    else if (length.empty()) *static_cast<int*>(target) = static_cast<int>(count);
    else *static_cast<int64_t*>(target) = static_cast<int64_t>(count);
}

}  // namespace

bool FormatAppleSlots(const char* format, const uint64_t* slots, std::string& out) {
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        Conversion c;
        while (*p && std::strchr("-+ #0'", *p)) c.flags += *p++;
        if (*p == '*') {
            ++p;
            c.width = TakeInt(slots);
            // A negative `*` width means left-justified: -5 becomes flag '-' and width 5.
            if (c.width < 0) {
                c.flags += '-';
                c.width = -c.width;
            }
        } else {
            // Leading zeros are already in the flags, so "%08d" arrives here with 8.
            for (c.width = *p >= '0' && *p <= '9' ? 0 : -1; *p >= '0' && *p <= '9'; ++p) c.width = c.width * 10 + (*p - '0');
        }
        // In "%1$d" the 1 has just been read as a width; only the `$` shows it was a position.
        if (*p == '$') {
            out = std::string("positional arguments are not re-packed: \"") + format + "\"";
            return false;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                c.precision = TakeInt(slots);
                if (c.precision < 0) c.precision = -1;  // as if none was given
            } else {
                // A bare "." means precision 0, not none.
                for (c.precision = 0; *p >= '0' && *p <= '9'; ++p) c.precision = c.precision * 10 + (*p - '0');
            }
        }
        while (*p && std::strchr("hljztqL", *p)) c.length += *p++;
        // A format ending mid-conversion leaves kind 0, which the default case reports.
        c.kind = *p ? *p++ : 0;
        switch (c.kind) {
            case 'd':
            case 'i':
                // The value is already narrowed, so "ll" fits every length.
                Append(out, c, "ll", static_cast<long long>(Signed(*slots++, c.length)));
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                Append(out, c, "ll", static_cast<unsigned long long>(Unsigned(*slots++, c.length)));
                break;
            case 'c':
                if (c.length == "l") Append(out, c, "l", static_cast<wint_t>(*slots++));
                else Append(out, c, "", static_cast<int>(*slots++));
                break;
            case 's':
                if (c.length == "l") Append(out, c, "l", reinterpret_cast<const wchar_t*>(*slots++));
                else Append(out, c, "", reinterpret_cast<const char*>(*slots++));
                break;
            case 'p':
                Append(out, c, "", reinterpret_cast<const void*>(*slots++));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                // Every float travels as a double; long double is a double
                // on arm64 macOS too.
                double value;
                // Copies the bits; a cast would convert the number. 0x3FF0000000000000 must become
                // 1.0.
                std::memcpy(&value, slots++, sizeof value);
                Append(out, c, "", value);
                break;
            }
            case 'n':
                // The size is the count so far because Formatted starts with an empty string.
                StoreCount(reinterpret_cast<void*>(*slots++), c.length, out.size());
                break;
            default:
                out = std::string("unknown conversion \"") + std::string(start, p) + "\" in \"" + format + "\"";
                return false;
        }
    }
    return true;
}

namespace {

// Formats or stops the process: a slice whose format the stand-in cannot
// re-pack must not go on with wrong text.
std::string Formatted(const char* format, const uint64_t* slots) {
    std::string text;
    if (!FormatAppleSlots(format, slots, text)) {
        std::fprintf(stderr, "macrun: printf stand-in: %s\n", text.c_str());
        std::abort();
    }
    return text;
}

int Write(FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? static_cast<int>(text.size()) : -1;
}

}  // namespace

}  // namespace macrun

extern "C" int macrun_arm64_vfprintf(FILE* stream, const char* format, const uint64_t* slots) {
    return macrun::Write(stream, macrun::Formatted(format, slots));
}

extern "C" int macrun_arm64_vsnprintf(char* buffer, size_t size, const char* format, const uint64_t* slots) {
    const std::string text = macrun::Formatted(format, slots);
    if (size > 0) {
        // With size 5 and seven characters, four are copied and the null goes at index 4. Size 0
        // must skip this, as size - 1 would wrap.
        const size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // The full length, even when cut short, so a caller can detect truncation.
    return static_cast<int>(text.size());
}

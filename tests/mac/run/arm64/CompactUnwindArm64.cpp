// The arm64 slice's compact-unwind modes as DWARF call-frame rules, for the
// unwind bridge: the frame-record mode and the frameless mode (the third
// mode points into the slice's own __eh_frame).
#include "tests/mac/run/Architecture.h"

namespace macrun {

namespace {

// DWARF register numbers: x0-x30 are 0-30, sp 31, v0-v31 64-95.
constexpr uint8_t kX19 = 19, kFp = 29, kLr = 30, kSp = 31, kD8 = 72;

constexpr uint32_t kModeMask = 0x0F000000;
constexpr uint32_t kModeFrameless = 0x02000000;
constexpr uint32_t kModeDwarf = 0x03000000;
constexpr uint32_t kModeFrame = 0x04000000;
constexpr uint32_t kStackSizeMask = 0x00FFF000;
// Saved pairs: bits 0-4 x19/x20 ... x27/x28, bits 8-11 d8/d9 ... d14/d15.
constexpr uint32_t kIntegerPairs = 0x1F, kFloatPairs = 0xF00;

void Uleb(std::vector<uint8_t>& out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(value ? byte | 0x80 : byte);
    } while (value);
}

// `reg` is saved at CFA - 8 * slots.
void SavedAt(std::vector<uint8_t>& out, uint8_t reg, uint64_t slots) {
    if (reg < 64) {
        out.push_back(0x80 | reg);  // DW_CFA_offset
    } else {
        out.push_back(0x05);  // DW_CFA_offset_extended
        Uleb(out, reg);
    }
    Uleb(out, slots);
}

}  // namespace

const CieRules& ArchCieRules() {
    // At entry: CFA = sp, the return address in the link register.
    static const CieRules rules{kLr, -8, {0x0c, kSp, 0}};
    return rules;
}

bool UsesDwarfSection(uint32_t encoding) { return (encoding & kModeMask) == kModeDwarf; }

bool DescribeFrame(uint32_t encoding, std::vector<uint8_t>& out, std::string& error) {
    switch (encoding & kModeMask) {
        case kModeFrame: {
            // stp x29, x30, [sp, #-16]!; mov x29, sp: CFA = x29 + 16, the
            // frame record just below it, then the saved pairs downwards
            // (x19 above x20, and so on, integer pairs before d8-d15).
            out.insert(out.end(), {0x0c, kFp, 16});
            SavedAt(out, kFp, 2);
            SavedAt(out, kLr, 1);
            uint64_t slot = 3;
            for (uint8_t pair = 0; pair < 5; ++pair) {
                if (!(encoding & (1u << pair))) continue;
                SavedAt(out, kX19 + 2 * pair, slot++);
                SavedAt(out, kX19 + 2 * pair + 1, slot++);
            }
            for (uint8_t pair = 0; pair < 4; ++pair) {
                if (!(encoding & (0x100u << pair))) continue;
                SavedAt(out, kD8 + 2 * pair, slot++);
                SavedAt(out, kD8 + 2 * pair + 1, slot++);
            }
            return true;
        }
        case kModeFrameless: {
            // No frame record: CFA = sp + the fixed frame size, the return
            // address still in the link register. The compilers save no
            // registers in this mode; a slice that did would need the
            // unwinder's own reading of where they sit.
            if (encoding & (kIntegerPairs | kFloatPairs)) {
                error = "frameless unwind encoding with saved registers";
                return false;
            }
            out.push_back(0x0e);  // DW_CFA_def_cfa_offset
            Uleb(out, ((encoding & kStackSizeMask) >> 12) * 16);
            return true;
        }
        default:
            error = "compact unwind mode " + std::to_string((encoding & kModeMask) >> 24) + " is not translated";
            return false;
    }
}

}  // namespace macrun

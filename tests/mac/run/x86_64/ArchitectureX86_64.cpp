// The x86_64 slice: its CPU type, its compact-unwind modes as DWARF rules,
// and no stand-ins of its own (macOS and Linux share the System V calling
// convention here, variadic functions included).
#include "tests/mac/run/Architecture.h"

namespace macrun {

const uint32_t kCpuType = 0x01000007;

const StandIn* ArchStandIns(size_t& count) {
    count = 0;
    return nullptr;
}

namespace {

// DWARF register numbers.
constexpr uint8_t kRbx = 3, kRbp = 6, kRsp = 7, kR12 = 12, kReturnAddress = 16;
// Compact unwind's numbering of the callee-saved registers (0: none).
constexpr uint8_t kDwarfOfCompact[7] = {0, kRbx, kR12, kR12 + 1, kR12 + 2, kR12 + 3, kRbp};

constexpr uint32_t kModeMask = 0x0F000000;
constexpr uint32_t kModeRbpFrame = 0x01000000;
constexpr uint32_t kModeStackImmediate = 0x02000000;
constexpr uint32_t kModeDwarf = 0x04000000;

uint32_t Field(uint32_t encoding, uint32_t mask) {
    uint32_t shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return (encoding & mask) >> shift;
}

void Uleb(std::vector<uint8_t>& out, uint64_t value) {
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        out.push_back(value ? byte | 0x80 : byte);
    } while (value);
}

// DW_CFA_offset: `reg` is saved at CFA - 8 * slots.
void SavedAt(std::vector<uint8_t>& out, uint8_t reg, uint64_t slots) {
    out.push_back(0x80 | reg);
    Uleb(out, slots);
}

// The frameless mode stores which registers were pushed, in push order, as
// a permutation number of up to six of the six callee-saved registers.
void DecodePermutation(uint32_t count, uint32_t permutation, uint8_t saved[6]) {
    static const uint32_t kWeights[7][6] = {
        {}, {1}, {5, 1}, {20, 4, 1}, {60, 12, 3, 1}, {120, 24, 6, 2, 1}, {120, 24, 6, 2, 1, 1}};
    uint32_t rank[6] = {};
    for (uint32_t i = 0; i < count && i < 5; ++i) {
        rank[i] = permutation / kWeights[count][i];
        permutation -= rank[i] * kWeights[count][i];
    }
    // Each rank counts among the registers not used yet.
    bool used[7] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t seen = 0;
        for (uint8_t r = 1; r <= 6; ++r) {
            if (used[r]) continue;
            if (seen++ == rank[i]) {
                saved[i] = r;
                used[r] = true;
                break;
            }
        }
    }
}

}  // namespace

const CieRules& ArchCieRules() {
    // At entry: CFA = rsp + 8, the return address just below it.
    static const CieRules rules{kReturnAddress, -8, {0x0c, kRsp, 8, 0x80 | kReturnAddress, 1}};
    return rules;
}

bool UsesDwarfSection(uint32_t encoding) { return (encoding & kModeMask) == kModeDwarf; }

bool DescribeFrame(uint32_t encoding, std::vector<uint8_t>& out, std::string& error) {
    switch (encoding & kModeMask) {
        case kModeRbpFrame: {
            // push rbp; mov rsp, rbp: CFA = rbp + 16, rbp saved below the
            // return address; up to five more registers at rbp - 8 * offset.
            const uint32_t offset = Field(encoding, 0x00FF0000);
            uint32_t registers = Field(encoding, 0x00007FFF);
            out.insert(out.end(), {0x0c, kRbp, 16});
            SavedAt(out, kRbp, 2);
            for (uint32_t i = 0; i < 5; ++i, registers >>= 3) {
                const uint32_t r = registers & 7;
                if (r == 0) continue;
                if (r > 6 || i >= offset) {
                    error = "bad frame-pointer unwind encoding";
                    return false;
                }
                SavedAt(out, kDwarfOfCompact[r], 2 + offset - i);
            }
            return true;
        }
        case kModeStackImmediate: {
            // No frame pointer: CFA = rsp + the fixed frame size; the pushed
            // registers sit just below the return address.
            const uint32_t stackSize = Field(encoding, 0x00FF0000) * 8;
            const uint32_t count = Field(encoding, 0x00001C00);
            if (count > 6) {
                error = "bad frameless unwind encoding";
                return false;
            }
            uint8_t saved[6] = {};
            DecodePermutation(count, Field(encoding, 0x000003FF), saved);
            out.push_back(0x0e);  // DW_CFA_def_cfa_offset
            Uleb(out, stackSize);
            for (uint32_t i = 0; i < count; ++i) {
                if (saved[i] == 0) {
                    error = "bad frameless register permutation";
                    return false;
                }
                SavedAt(out, kDwarfOfCompact[saved[i]], 1 + count - i);
            }
            return true;
        }
        default:
            error = "compact unwind mode " + std::to_string((encoding & kModeMask) >> 24) + " is not translated";
            return false;
    }
}

}  // namespace macrun

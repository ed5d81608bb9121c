#include "tests/mac/run/UnwindBridge.h"

#include <cstring>
#include <map>

#include "tests/mac/run/Architecture.h"

// libgcc's registration of frame tables made at run time.
extern "C" void __register_frame(void* table);
extern "C" void __deregister_frame(void* table);

namespace macrun {

namespace {

constexpr uint32_t kHasLsda = 0x40000000;
constexpr uint32_t kPersonalityMask = 0x30000000;
constexpr uint32_t kModeMask = 0x0F000000;
constexpr uint32_t kRegularPage = 2;
constexpr uint32_t kCompressedPage = 3;

// One function as the compact table describes it, offsets from the header.
struct Function {
    uint32_t start;
    uint32_t end;
    uint32_t encoding;
};

// Bounds-checked reads from the __unwind_info section.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    uint32_t U32(uint64_t offset) const { return Read<uint32_t>(offset); }
    uint16_t U16(uint64_t offset) const { return Read<uint16_t>(offset); }
    bool bad = false;

private:
    template <typename T>
    T Read(uint64_t offset) const {
        T v{};
        if (Fits(offset, sizeof v))
            std::memcpy(&v, data_ + offset, sizeof v);
        else
            const_cast<Reader*>(this)->bad = true;
        return v;
    }
    const uint8_t* data_;
    size_t size_;
};

// Reads every function's encoding and the LSDA of those that have one.
bool ReadCompactTable(const Reader& in, std::vector<Function>& functions, std::map<uint32_t, uint32_t>& lsdas,
                      std::vector<uint32_t>& personalities) {
    if (in.U32(0) != 1) return false;
    const uint32_t commonOffset = in.U32(4), commonCount = in.U32(8);
    const uint32_t personalityOffset = in.U32(12), personalityCount = in.U32(16);
    const uint32_t indexOffset = in.U32(20), indexCount = in.U32(24);
    for (uint32_t i = 0; i < personalityCount; ++i) personalities.push_back(in.U32(personalityOffset + 4 * i));
    // The last index entry only marks where the previous one ends.
    for (uint32_t i = 0; i + 1 < indexCount; ++i) {
        const uint64_t entry = indexOffset + 12ull * i;
        const uint32_t first = in.U32(entry), page = in.U32(entry + 4), lsda = in.U32(entry + 8);
        const uint32_t last = in.U32(entry + 12), lsdaEnd = in.U32(entry + 12 + 8);
        for (uint64_t l = lsda; l + 8 <= lsdaEnd; l += 8) lsdas[in.U32(l)] = in.U32(l + 4);
        if (page == 0) continue;
        const uint32_t kind = in.U32(page);
        const uint32_t entries = page + in.U16(page + 4u), count = in.U16(page + 6u);
        const size_t before = functions.size();
        for (uint32_t k = 0; k < count; ++k) {
            if (kind == kRegularPage) {
                functions.push_back({in.U32(entries + 8ull * k), 0, in.U32(entries + 8ull * k + 4)});
            } else if (kind == kCompressedPage) {
                const uint32_t word = in.U32(entries + 4ull * k);
                const uint32_t index = word >> 24;
                const uint32_t pageEncodings = page + in.U16(page + 8u);
                const uint32_t encoding = index < commonCount ? in.U32(commonOffset + 4ull * index)
                                                              : in.U32(pageEncodings + 4ull * (index - commonCount));
                functions.push_back({first + (word & 0xFFFFFF), 0, encoding});
            } else {
                return false;
            }
        }
        for (size_t k = before; k < functions.size(); ++k)
            functions[k].end = k + 1 < functions.size() ? functions[k + 1].start : last;
    }
    return !in.bad;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
void Put64(std::vector<uint8_t>& out, uint64_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8); }
void PutSleb(std::vector<uint8_t>& out, int64_t v) {
    for (bool more = true; more;) {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
        out.push_back(more ? byte | 0x80 : byte);
    }
}

// Starts a record (length filled in by EndRecord) and returns where it begins.
size_t BeginRecord(std::vector<uint8_t>& out) {
    const size_t at = out.size();
    Put32(out, 0);
    return at;
}

// Pads the record with DW_CFA_nop to a multiple of 8 and writes its length.
void EndRecord(std::vector<uint8_t>& out, size_t at) {
    while ((out.size() - at) % 8) out.push_back(0);
    const uint32_t length = static_cast<uint32_t>(out.size() - at - 4);
    std::memcpy(&out[at], &length, 4);
}

// A CIE: every pointer absolute (the table is made for this process's
// addresses); with a personality routine, FDEs carry an LSDA pointer.
size_t AddCie(std::vector<uint8_t>& out, const void* personality) {
    const CieRules& rules = ArchCieRules();
    const size_t at = BeginRecord(out);
    Put32(out, 0);     // CIE id
    out.push_back(1);  // version
    const char* augmentation = personality ? "zPLR" : "zR";
    out.insert(out.end(), augmentation, augmentation + std::strlen(augmentation) + 1);
    out.push_back(1);  // code alignment
    PutSleb(out, rules.dataAlignment);
    out.push_back(rules.returnAddressColumn);
    if (personality) {
        out.push_back(11);  // augmentation data: P (encoding, pointer), L, R
        out.push_back(0);
        Put64(out, reinterpret_cast<uint64_t>(personality));
        out.push_back(0);
        out.push_back(0);
    } else {
        out.push_back(1);
        out.push_back(0);
    }
    out.insert(out.end(), rules.initial.begin(), rules.initial.end());
    EndRecord(out, at);
    return at;
}

}  // namespace

bool UnwindBridge::Register(const MachOImage& image, std::string& error) {
    const Section* info = image.FindSection("__TEXT", "__unwind_info");
    if (!info) {
        error = "the slice has no __unwind_info";
        return false;
    }
    std::vector<Function> functions;
    std::map<uint32_t, uint32_t> lsdas;
    std::vector<uint32_t> personalitySlots;
    if (!ReadCompactTable(Reader(image.At(info->address), info->size), functions, lsdas, personalitySlots)) {
        error = "damaged __unwind_info";
        return false;
    }
    const uint64_t header = reinterpret_cast<uint64_t>(image.Header());
    const uint64_t headerAddress = header - image.Slide();

    // One CIE without a personality routine, one per personality routine
    // (found through the slot the compact table names, already bound).
    std::vector<uint8_t>& out = table_;
    const size_t plainCie = AddCie(out, nullptr);
    std::vector<size_t> personalityCies;
    for (uint32_t slot : personalitySlots) {
        if (!image.Contains(headerAddress + slot, 8)) {
            error = "a personality slot lies outside the slice";
            return false;
        }
        const void* personality;
        std::memcpy(&personality, image.Header() + slot, 8);
        personalityCies.push_back(AddCie(out, personality));
    }

    size_t dwarfFunctions = 0;
    for (const Function& f : functions) {
        if ((f.encoding & kModeMask) == 0) continue;  // a leaf: no frame to unwind through
        if (UsesDwarfSection(f.encoding)) {
            ++dwarfFunctions;  // described by the slice's own __eh_frame, registered below
            continue;
        }
        const uint32_t personality = (f.encoding & kPersonalityMask) >> 28;
        const bool hasLsda = f.encoding & kHasLsda;
        if (personality > personalityCies.size() || (hasLsda && (personality == 0 || !lsdas.count(f.start))) ||
            f.end <= f.start || !image.Contains(headerAddress + f.start, f.end - f.start)) {
            error = "bad compact unwind entry at offset " + std::to_string(f.start);
            return false;
        }
        const size_t at = BeginRecord(out);
        const size_t cie = personality ? personalityCies[personality - 1] : plainCie;
        Put32(out, static_cast<uint32_t>(out.size() - cie));
        Put64(out, header + f.start);
        Put64(out, f.end - f.start);
        if (personality) {
            out.push_back(8);
            Put64(out, hasLsda ? header + lsdas[f.start] : 0);
        } else {
            out.push_back(0);
        }
        if (!DescribeFrame(f.encoding, out, error)) {
            error += " (function at offset " + std::to_string(f.start) + ")";
            return false;
        }
        EndRecord(out, at);
        ++functions_;
    }
    Put32(out, 0);
    if (dwarfFunctions && !RegisterEhFrame(image, error)) return false;
    __register_frame(out.data());
    registered_ = true;
    return true;
}

// The slice's __eh_frame is in the system unwinder's own format and is
// registered where it lies, its pc-relative pointers intact. The unwinder
// reads up to a zero length word, which the zero fill after the section's
// end in its segment provides.
bool UnwindBridge::RegisterEhFrame(const MachOImage& image, std::string& error) {
    const Section* eh = image.FindSection("__TEXT", "__eh_frame");
    uint32_t after = 1;
    if (eh && image.Contains(eh->address + eh->size, sizeof after))
        std::memcpy(&after, image.At(eh->address + eh->size), sizeof after);
    if (!eh || after != 0) {
        error = "functions refer to __eh_frame, which is missing or not followed by a zero word";
        return false;
    }
    ehFrame_ = image.At(eh->address);
    __register_frame(ehFrame_);
    return true;
}

UnwindBridge::~UnwindBridge() {
    if (registered_) __deregister_frame(table_.data());
    if (ehFrame_) __deregister_frame(ehFrame_);
}

}  // namespace macrun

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
constexpr uint32_t kEhFrameOffsetMask = 0x00FFFFFF;  // of the mode "see __eh_frame"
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

// Frame descriptions the compact table leaves to the slice's own __eh_frame
// (arm64 has them), copied into the bridge's table with every pointer made
// absolute. They cannot be registered where they lie: the system unwinder
// searches only one table for an address (it takes tables not to overlap),
// and the slice's functions interleave between the two.
class EhFrameCopier {
public:
    explicit EhFrameCopier(const MachOImage& image) {
        if (const Section* eh = image.FindSection("__TEXT", "__eh_frame")) {
            data_ = image.At(eh->address);
            size_ = eh->size;
        }
    }

    // Copies the FDE at `offset` in __eh_frame, and its CIE once.
    bool Copy(uint32_t offset, std::vector<uint8_t>& out, std::string& error) {
        uint32_t length = 0, cieOffset = 0;
        if (!Record(offset, length) || length < 8) return Fail(error, offset);
        cieOffset = offset + 4 - U32(offset + 4);
        auto cie = cies_.find(cieOffset);
        if (cie == cies_.end()) {
            Cie copied;
            if (!CopyCie(cieOffset, out, copied)) return Fail(error, cieOffset);
            cie = cies_.emplace(cieOffset, copied).first;
        }
        const CieEncodings& enc = cie->second.encodings;
        size_t p = offset + 8;
        const size_t end = offset + 4 + length;
        uint64_t begin = 0, range = 0, lsda = 0;
        if (!Pointer(p, enc.code, true, begin) || !Pointer(p, enc.code & 0x0F, false, range)) return Fail(error, offset);
        if (enc.augmented) {
            uint64_t dataLength = 0;
            if (!Uleb(p, dataLength)) return Fail(error, offset);
            const size_t dataEnd = p + dataLength;
            if (enc.lsda != kOmit && !Pointer(p, enc.lsda, true, lsda)) return Fail(error, offset);
            p = dataEnd;
        }
        if (p > end) return Fail(error, offset);
        const size_t at = BeginRecord(out);
        Put32(out, static_cast<uint32_t>(out.size() - cie->second.at));
        Put64(out, begin);
        Put64(out, range);
        if (enc.augmented) {
            out.push_back(enc.lsda != kOmit ? 8 : 0);
            if (enc.lsda != kOmit) Put64(out, lsda);
        }
        out.insert(out.end(), data_ + p, data_ + end);
        EndRecord(out, at);
        return true;
    }

private:
    static constexpr uint8_t kOmit = 0xFF;
    struct CieEncodings {
        bool augmented = false;
        uint8_t code = 0;      // R: how FDEs store their start
        uint8_t lsda = kOmit;  // L
    };
    struct Cie {
        size_t at = 0;  // where its copy begins in the table
        CieEncodings encodings;
    };

    static bool Fail(std::string& error, uint32_t offset) {
        error = "damaged __eh_frame record at offset " + std::to_string(offset);
        return false;
    }
    uint32_t U32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, data_ + at, 4);
        return v;
    }
    // A record's 32-bit length (64-bit records are not used by the linker).
    bool Record(size_t at, uint32_t& length) const {
        if (!data_ || at + 8 > size_) return false;
        length = U32(at);
        return length != 0xFFFFFFFF && length <= size_ - at - 4;
    }
    bool Uleb(size_t& p, uint64_t& value) const {
        value = 0;
        for (unsigned shift = 0; p < size_ && shift < 64; shift += 7) {
            const uint8_t byte = data_[p++];
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    // Reads an encoded pointer (absolute, 4 or 8 bytes, signed or not,
    // pc-relative when `apply`, through a slot when indirect).
    bool Pointer(size_t& p, uint8_t encoding, bool apply, uint64_t& value) const {
        const uint64_t place = reinterpret_cast<uint64_t>(data_ + p);
        switch (encoding & 0x0F) {
            case 0x00:
            case 0x04:
            case 0x0C:
                if (p + 8 > size_) return false;
                std::memcpy(&value, data_ + p, 8);
                p += 8;
                break;
            case 0x03:
                if (p + 4 > size_) return false;
                value = U32(p);
                p += 4;
                break;
            case 0x0B:
                if (p + 4 > size_) return false;
                value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(U32(p))));
                p += 4;
                break;
            default:
                return false;
        }
        if (!apply) return true;
        const uint8_t application = encoding & 0x70;
        if (application == 0x10) value += place;
        else if (application != 0) return false;
        if (encoding & 0x80) std::memcpy(&value, reinterpret_cast<const void*>(value), 8);
        return true;
    }
    // Copies the CIE with its augmentation data rewritten to absolute
    // pointers; its rules are copied as they are.
    bool CopyCie(uint32_t offset, std::vector<uint8_t>& out, Cie& cie) {
        uint32_t length = 0;
        if (!Record(offset, length) || length < 8 || U32(offset + 4) != 0) return false;
        const size_t end = offset + 4 + length;
        size_t p = offset + 8;
        const uint8_t version = data_[p++];
        const char* augmentation = reinterpret_cast<const char*>(data_ + p);
        const size_t augmentationLength = strnlen(augmentation, end - p);
        p += augmentationLength + 1;
        uint64_t ignored = 0;
        if (p > end || !Uleb(p, ignored)) return false;                    // code alignment
        while (p < end && (data_[p++] & 0x80)) {}                          // data alignment (SLEB)
        if (version == 1) ++p; else if (!Uleb(p, ignored)) return false;  // return address column
        const size_t fixedEnd = p;
        CieEncodings& enc = cie.encodings;
        std::vector<uint8_t> data;
        if (augmentation[0] == 'z') {
            enc.augmented = true;
            uint64_t dataLength = 0;
            if (!Uleb(p, dataLength)) return false;
            const size_t dataEnd = p + dataLength;
            for (const char* a = augmentation + 1; *a; ++a) {
                if (*a == 'P') {
                    uint64_t personality = 0;
                    const uint8_t e = data_[p++];
                    if (!Pointer(p, e, true, personality)) return false;
                    data.push_back(0);
                    Put64(data, personality);
                } else if (*a == 'L' || *a == 'R') {
                    (*a == 'L' ? enc.lsda : enc.code) = data_[p++];
                    data.push_back(0);  // absolute, 8 bytes
                } else if (*a != 'S') {
                    return false;
                }
            }
            p = dataEnd;
        }
        if (p > end) return false;
        cie.at = BeginRecord(out);
        Put32(out, 0);  // CIE id
        out.insert(out.end(), data_ + offset + 8, data_ + fixedEnd);
        if (enc.augmented) {
            out.push_back(static_cast<uint8_t>(data.size()));
            out.insert(out.end(), data.begin(), data.end());
        }
        out.insert(out.end(), data_ + p, data_ + end);
        EndRecord(out, cie.at);
        return true;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::map<uint32_t, Cie> cies_;  // by offset in __eh_frame
};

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

    EhFrameCopier ehFrame(image);
    for (const Function& f : functions) {
        if ((f.encoding & kModeMask) == 0) continue;  // a leaf: no frame to unwind through
        if (UsesDwarfSection(f.encoding)) {
            if (!ehFrame.Copy(f.encoding & kEhFrameOffsetMask, out, error)) return false;
            ++functions_;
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
    __register_frame(out.data());
    registered_ = true;
    return true;
}

UnwindBridge::~UnwindBridge() {
    if (registered_) __deregister_frame(table_.data());
}

}  // namespace macrun

/*
 * Reads a Mach-O file, picks one processor's slice, records its load commands and copies its
 * segments into a single anonymous mapping. Load runs Parse and then Map; the mapping stays
 * writable until Protect, so fixups have to be written between Load and Protect. The rebase, bind
 * and export ranges point into file_ and not into the mapping, so file_ must stay unchanged once
 * Parse has run. FindExport reads the export range but answers with addresses in the mapping.
 */
#include "tests/mac/run/MachOImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace macrun {

namespace {

constexpr uint32_t kFatMagic = 0xCAFEBABE;  // stored big-endian
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kSegment64 = 0x19;
constexpr uint32_t kDyldInfo = 0x22;
// The top bit tells dyld that it must understand the command; the layout is the same with and
// without it.
constexpr uint32_t kDyldInfoOnly = 0x80000022;
constexpr uint32_t kDyldExportsTrie = 0x80000033;
constexpr uint32_t kDyldChainedFixups = 0x80000034;
constexpr size_t kSegmentCommandSize = 72;
constexpr size_t kSectionSize = 80;

// memcpy because `p` may be unaligned; the bytes are taken in the host's order, which has to be
// little-endian too.
uint32_t Little32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t Little64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A name that fills all 16 bytes, such as __gcc_except_tab, has no terminating zero, so the length
// is capped at 16.
std::string FixedName(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 16)); }

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Seven bits per byte, lowest first, with the high bit set on all but the last: E5 8E 26 gives
// 0x65 + (0x0E << 7) + (0x26 << 14) = 624485. `bad` is set but never cleared, so a caller can read
// several numbers and test it once.
uint64_t ReadUleb(const uint8_t*& p, const uint8_t* end, bool& bad) {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        // Shifts stop at 63, which allows ten bytes at most; a longer number counts as bad.
        if (p >= end || shift > 63) {
            bad = true;
            return 0;
        }
        const uint8_t byte = *p++;
        value |= uint64_t(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

int64_t ReadSleb(const uint8_t*& p, const uint8_t* end, bool& bad) {
    int64_t value = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
        if (p >= end || shift > 63) {
            bad = true;
            return 0;
        }
        byte = *p++;
        value |= int64_t(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    // Bit 0x40 of the last byte is the sign. The single byte 7F gives 127, and or-ing in -(1 << 7)
    // makes it -1. From shift 64 on there are no higher bits left to fill, and the shift itself
    // would be undefined.
    if (shift < 64 && (byte & 0x40)) value |= -(int64_t(1) << shift);
    return value;
}

// Every address handed out by At, Header or FindExport dies here. base_ is null if Map never
// succeeded.
MachOImage::~MachOImage() {
    if (base_) munmap(base_, mappedSize_);
}

bool MachOImage::Load(const std::string& path, uint32_t cpuType, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (whole.size() < 8) {
        error = path + " is too short for a Mach-O file";
        return false;
    }
    if (Big32(whole.data()) == kFatMagic) {
        const uint32_t count = Big32(whole.data() + 4);
        // Entries of 20 bytes follow the 8-byte header, so the third begins at byte 48. The second
        // condition ends the walk at the last entry that lies wholly in the file, whatever the
        // count claims.
        for (uint32_t i = 0; i < count && 8 + 20 * (i + 1) <= whole.size(); ++i) {
            const uint8_t* arch = whole.data() + 8 + 20 * i;
            const uint32_t offset = Big32(arch + 8), size = Big32(arch + 12);
            if (Big32(arch) != cpuType) continue;
            // Added in 64 bits, as two 32-bit values could wrap around and pass.
            if (uint64_t(offset) + size > whole.size()) {
                error = "the slice runs past the end of " + path;
                return false;
            }
            file_.assign(whole.begin() + offset, whole.begin() + offset + size);
        }
        if (file_.empty()) {
            error = path + " has no slice of CPU type " + std::to_string(cpuType);
            return false;
        }
    } else {
        // Without the universal magic the whole file is taken as the slice, and Parse then checks
        // the slice's own magic.
        file_ = std::move(whole);
    }
    return Parse(error) && Map(error);
}

bool MachOImage::Parse(std::string& error) {
    if (file_.size() < kHeaderSize || Little32(file_.data()) != kMagic64) {
        error = "not a 64-bit Mach-O slice";
        return false;
    }
    const uint32_t commands = Little32(&file_[16]), commandBytes = Little32(&file_[20]);
    if (kHeaderSize + uint64_t(commandBytes) > file_.size()) {
        error = "load commands run past the slice";
        return false;
    }
    const uint8_t* const end = file_.data() + kHeaderSize + commandBytes;
    // Offsets count from the start of the slice, not of the universal file. An absent table has
    // size 0 and passes as an empty range.
    auto linkEdit = [&](uint32_t offset, uint32_t size, Bytes& out) {
        if (uint64_t(offset) + size > file_.size()) return false;
        out = {file_.data() + offset, size};
        return true;
    };
    const uint8_t* p = file_.data() + kHeaderSize;
    for (uint32_t i = 0; i < commands; ++i) {
        if (end - p < 8) break;
        const uint32_t cmd = Little32(p), size = Little32(p + 4);
        // A size of 0 would leave `p` where it is and read the same command again, so anything
        // below the 8 bytes of type and size is refused.
        if (size < 8 || size > size_t(end - p)) {
            error = "a load command runs past the others";
            return false;
        }
        if (cmd == kSegment64 && size >= kSegmentCommandSize) {
            Segment s;
            s.name = FixedName(p + 8);
            s.address = Little64(p + 24);
            s.size = Little64(p + 32);
            s.fileOffset = Little64(p + 40);
            s.fileSize = Little64(p + 48);
            s.protection = Little32(p + 60);
            const uint32_t sectionCount = Little32(p + 64);
            // A segment may be larger in memory than in the file, never the reverse. Its section
            // table has to fit in this command: two sections need 72 + 2 * 80 = 232 bytes.
            if (s.fileOffset + s.fileSize > file_.size() || s.fileSize > s.size ||
                kSegmentCommandSize + uint64_t(sectionCount) * kSectionSize > size) {
                error = "segment " + s.name + " is out of bounds";
                return false;
            }
            for (uint32_t k = 0; k < sectionCount; ++k) {
                const uint8_t* q = p + kSegmentCommandSize + k * kSectionSize;
                Section c;
                c.name = FixedName(q);
                c.segment = FixedName(q + 16);
                c.address = Little64(q + 32);
                c.size = Little64(q + 40);
                // The low byte is the section type; the attribute bits above it are dropped so
                // that types compare directly.
                c.type = Little32(q + 64) & 0xFF;
                // Map covers whole segments, so a section inside its segment can be read through
                // At.
                if (c.address < s.address || c.address + c.size > s.address + s.size) {
                    error = "section " + c.name + " lies outside its segment";
                    return false;
                }
                sections_.push_back(c);
            }
            // Fixups name segments by their index among the load commands, so
            // every one is kept; a bundle has no __PAGEZERO to leave out.
            if (s.name == "__PAGEZERO") {
                error = "an executable, not a bundle";
                return false;
            }
            segments_.push_back(s);
            // The segment that maps the start of the file begins with the Mach-O header.
            if (s.fileOffset == 0 && s.fileSize > 0) headerAddress_ = s.address;
        } else if ((cmd == kDyldInfo || cmd == kDyldInfoOnly) && size >= 48) {
            // Five pairs of offset and size fill bytes 8 to 47, hence the minimum of 48.
            if (!linkEdit(Little32(p + 8), Little32(p + 12), rebases_) ||
                !linkEdit(Little32(p + 16), Little32(p + 20), binds_) ||
                !linkEdit(Little32(p + 24), Little32(p + 28), weakBinds_) ||
                !linkEdit(Little32(p + 32), Little32(p + 36), lazyBinds_) ||
                !linkEdit(Little32(p + 40), Little32(p + 44), exports_)) {
                error = "dyld information out of bounds";
                return false;
            }
        } else if (cmd == kDyldExportsTrie && size >= 16) {
            // Exports may come in a command of their own instead; if both are present, the later
            // one sets the range.
            if (!linkEdit(Little32(p + 8), Little32(p + 12), exports_)) {
                error = "export trie out of bounds";
                return false;
            }
        } else if (cmd == kDyldChainedFixups) {
            error = "chained fixups are not supported (the slice is expected to use dyld's opcodes)";
            return false;
        }
        p += size;
    }
    if (segments_.empty()) {
        error = "no segments";
        return false;
    }
    return true;
}

bool MachOImage::Map(std::string& error) {
    uint64_t last = 0;
    firstAddress_ = UINT64_MAX;
    for (const Segment& s : segments_) {
        firstAddress_ = std::min(firstAddress_, s.address);
        last = std::max(last, s.address + s.size);
    }
    const size_t page = PageSize();
    // One reservation spans the lowest address to the highest end, keeping the distances between
    // segments that the code's relative references rely on. It is rounded up to whole pages: with
    // pages of 0x1000, 0x5001 bytes become 0x6000.
    mappedSize_ = (last - firstAddress_ + page - 1) / page * page;
    void* base = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        error = "cannot reserve " + std::to_string(mappedSize_) + " bytes for the slice";
        return false;
    }
    base_ = static_cast<uint8_t*>(base);
    // Only the file's bytes are copied; the rest of each segment is already zero, because
    // anonymous memory starts that way.
    for (const Segment& s : segments_) std::memcpy(At(s.address), file_.data() + s.fileOffset, s.fileSize);
    return true;
}

bool MachOImage::Protect(std::string& error) {
    const size_t page = PageSize();
    for (const Segment& s : segments_) {
        // Segments start on the slice's page size, a multiple of this system's.
        uint8_t* start = At(s.address);
        if (reinterpret_cast<uintptr_t>(start) % page != 0) {
            error = "segment " + s.name + " does not start on a page";
            return false;
        }
        const size_t length = (s.size + page - 1) / page * page;
        // The mask keeps read, write and execute. Empty segments are skipped, and a failure leaves
        // the segments before it already changed.
        if (length && mprotect(start, length, static_cast<int>(s.protection & 7)) != 0) {
            error = "cannot protect segment " + s.name;
            return false;
        }
    }
    return true;
}

bool MachOImage::Contains(uint64_t address, uint64_t size) const {
    // Compared by subtraction so that a huge address or size cannot wrap. With 0x6000 bytes
    // mapped, an 8-byte value may start at offset 0x5FF8 at the latest. Gaps between segments
    // count as inside.
    return address >= firstAddress_ && size <= mappedSize_ && address - firstAddress_ <= mappedSize_ - size;
}

// The pointer refers into sections_ and is valid as long as the image; of equal names the first in
// load order wins.
const Section* MachOImage::FindSection(const char* segment, const char* name) const {
    for (const Section& s : sections_)
        if (s.segment == segment && s.name == name) return &s;
    return nullptr;
}

void* MachOImage::FindExport(const std::string& name) const {
    // Walk the trie: each node has an optional terminal (flags, address) and
    // edges labelled with the next part of the name.
    const uint8_t* const start = exports_.data;
    const uint8_t* const end = start + exports_.size;
    const uint8_t* node = start;
    size_t matched = 0;
    bool bad = false;
    while (node && node < end) {
        const uint8_t* p = node;
        const uint64_t terminalSize = ReadUleb(p, end, bad);
        if (bad || terminalSize > uint64_t(end - p)) return nullptr;
        if (matched == name.size()) {
            // The name ends at a node that is only a prefix of longer exports.
            if (terminalSize == 0) return nullptr;
            const uint64_t flags = ReadUleb(p, end, bad);
            const uint64_t offset = ReadUleb(p, end, bad);
            // Only plain definitions: no re-exports, stubs with resolvers or absolute values.
            if (bad || (flags & ~uint64_t(0x4)) != 0) return nullptr;
            return Header() + offset;
        }
        p += terminalSize;
        if (p >= end) return nullptr;
        const uint8_t children = *p++;
        const uint8_t* next = nullptr;
        // Edges of one node do not share a first character, so the first match is the only
        // candidate and no backtracking is needed.
        for (uint8_t c = 0; c < children && !next; ++c) {
            const char* label = reinterpret_cast<const char*>(p);
            const size_t length = strnlen(label, size_t(end - p));
            // If the label has no terminator this steps past `end`, which ReadUleb then reports as
            // bad.
            p += length + 1;
            const uint64_t childOffset = ReadUleb(p, end, bad);
            if (bad || p > end) return nullptr;
            // With edges "_" and then "plugMain", looking up "_plugMain" takes `matched` from 0 to
            // 1 to 9.
            if (name.compare(matched, length, label, length) == 0) {
                matched += length;
                // Child offsets count from the start of the trie, not from this node; one outside
                // it ends the search with null.
                next = childOffset < exports_.size ? start + childOffset : nullptr;
            }
        }
        node = next;
    }
    return nullptr;
}

}  // namespace macrun

// One slice of a Mach-O file mapped into this process: its segments laid
// out at one base as their addresses say, its sections, the dyld
// information (rebase, bind and export data) and its export trie. The
// structures are read from their published layouts (mach-o loader and
// universal headers); nothing of Apple's is included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace macrun {

struct Segment {
    std::string name;
    uint64_t address = 0;  // as linked (before sliding)
    uint64_t size = 0;
    uint64_t fileOffset = 0;
    uint64_t fileSize = 0;
    uint32_t protection = 0;  // VM_PROT_* bits, the same values as PROT_*
};

struct Section {
    std::string segment;
    std::string name;
    uint64_t address = 0;  // as linked
    uint64_t size = 0;
    uint32_t type = 0;  // the low byte of the section's flags
};

// A byte range of the file (the __LINKEDIT data the dyld information points at).
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Section types the loader acts on.
constexpr uint32_t kModInitFunctions = 0x09;
constexpr uint32_t kModTermFunctions = 0x0A;
constexpr uint32_t kThreadLocalRegular = 0x11;
constexpr uint32_t kThreadLocalZeroFill = 0x12;
constexpr uint32_t kThreadLocalVariables = 0x13;
constexpr uint32_t kThreadLocalInitFunctions = 0x15;

class MachOImage {
public:
    MachOImage() = default;
    MachOImage(const MachOImage&) = delete;
    MachOImage& operator=(const MachOImage&) = delete;
    ~MachOImage();

    // Reads `path` (a universal file or a single slice), takes the slice of
    // `cpuType` and maps it read-write. False with the reason otherwise.
    bool Load(const std::string& path, uint32_t cpuType, std::string& error);

    // Gives each segment the protection it asks for, once fixups are done.
    bool Protect(std::string& error);

    // Where a linked address is in this process.
    uint8_t* At(uint64_t address) const { return base_ + (address - firstAddress_); }
    // What to add to a linked address stored in the image.
    uint64_t Slide() const { return reinterpret_cast<uint64_t>(base_) - firstAddress_; }
    // The Mach-O header in memory: export and unwind offsets count from it.
    uint8_t* Header() const { return At(headerAddress_); }
    bool Contains(uint64_t address, uint64_t size) const;

    const std::vector<Segment>& Segments() const { return segments_; }
    const std::vector<Section>& Sections() const { return sections_; }
    const Section* FindSection(const char* segment, const char* name) const;

    Bytes Rebases() const { return rebases_; }
    Bytes Binds() const { return binds_; }
    Bytes WeakBinds() const { return weakBinds_; }
    Bytes LazyBinds() const { return lazyBinds_; }

    // The address of an exported symbol (Mach-O name, e.g. "_plugMain"), or null.
    void* FindExport(const std::string& name) const;

private:
    bool Parse(std::string& error);
    bool Map(std::string& error);

    std::vector<uint8_t> file_;  // the slice's bytes
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
    Bytes rebases_, binds_, weakBinds_, lazyBinds_, exports_;
    uint64_t firstAddress_ = 0;
    uint64_t headerAddress_ = 0;
    uint8_t* base_ = nullptr;
    size_t mappedSize_ = 0;
};

// LEB128 numbers as dyld's opcode streams and the export trie store them;
// each advances `p` and sets `bad` when the number runs past `end`.
uint64_t ReadUleb(const uint8_t*& p, const uint8_t* end, bool& bad);
int64_t ReadSleb(const uint8_t*& p, const uint8_t* end, bool& bad);

}  // namespace macrun

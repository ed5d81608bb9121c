/*
 * Patches a mapped Mach-O image so that its pointers are right where it was loaded. Two small
 * byte-coded programs are run: the rebase stream adds the slide to pointers into the image itself,
 * and the bind streams write the addresses of imported symbols, which the resolver supplies. Both
 * move a Cursor through the segments, and each write goes through its bounds check. ApplyFixups
 * runs the rebases first, then the ordinary binds and the lazy ones, and stops at the first error.
 */
#include "tests/mac/run/Fixups.h"

#include <cstring>

namespace macrun {

namespace {

constexpr uint64_t kPointerSize = 8;

// Where the next fixup goes: a segment (by its load-command index among the
// mapped segments) and an offset in it, bounds-checked before each write.
class Cursor {
public:
    explicit Cursor(MachOImage& image) : image_(image) {}

    // Only the segment index is checked here; the offset may still be moved by Advance, so Slot
    // judges it when a write is due.
    bool Set(uint64_t segment, uint64_t offset) {
        if (segment >= image_.Segments().size()) return false;
        segment_ = &image_.Segments()[segment];
        offset_ = offset;
        return true;
    }
    // The addition may wrap around, which is how a stream steps backwards: adding 2^64 - 8 moves
    // back by 8.
    void Advance(uint64_t bytes) { offset_ += bytes; }

    uint64_t* Slot(std::string& error) const {
        // The offset is compared with the size first so that the subtraction cannot wrap. In a
        // segment of 16 bytes offset 8 passes, with 8 bytes left, and offset 9 fails. A stream
        // that sets no segment before its first write fails here too.
        if (!segment_ || offset_ > segment_->size || segment_->size - offset_ < kPointerSize) {
            error = "a fixup lies outside its segment";
            return nullptr;
        }
        return reinterpret_cast<uint64_t*>(image_.At(segment_->address + offset_));
    }

private:
    MachOImage& image_;
    const Segment* segment_ = nullptr;
    uint64_t offset_ = 0;
};

bool Rebase(MachOImage& image, std::string& error) {
    const Bytes stream = image.Rebases();
    const uint8_t* p = stream.data;
    const uint8_t* const end = p + stream.size;
    Cursor at(image);
    bool bad = false;
    auto rebase = [&](uint64_t times, uint64_t step) {
        for (uint64_t i = 0; i < times; ++i) {
            uint64_t* slot = at.Slot(error);
            if (!slot) return false;
            // Copied with memcpy since a stream can name an offset that is not a multiple of 8.
            uint64_t value;
            std::memcpy(&value, slot, 8);
            // The slot holds an address as linked: 0x4000 with a slide of 0x100000 becomes
            // 0x104000. As this adds to what is there, a slot must be rebased only once.
            value += image.Slide();
            std::memcpy(slot, &value, 8);
            at.Advance(step);
        }
        return true;
    };
    while (p < end) {
        // The upper four bits choose the operation and the lower four carry a small operand: 0x23
        // sets segment 3, and its offset follows as a ULEB128 number.
        const uint8_t opcode = *p & 0xF0, immediate = *p & 0x0F;
        ++p;
        bool ok = true;
        switch (opcode) {
            case 0x00: return true;  // done
            case 0x10: ok = immediate == 1; break;  // type: only plain pointers
            case 0x20: ok = at.Set(immediate, ReadUleb(p, end, bad)); break;
            case 0x30: at.Advance(ReadUleb(p, end, bad)); break;
            case 0x40: at.Advance(immediate * kPointerSize); break;
            case 0x50: ok = rebase(immediate, kPointerSize); break;
            case 0x60: ok = rebase(ReadUleb(p, end, bad), kPointerSize); break;
            // The number read is the gap after the pointer, so 8 is added for the pointer itself:
            // a gap of 16 moves the cursor by 24.
            case 0x70: ok = rebase(1, ReadUleb(p, end, bad) + kPointerSize); break;
            case 0x80: {
                // Read in a statement of its own because C++ does not fix the order in which
                // arguments are evaluated, and the count comes before the gap in the stream.
                const uint64_t times = ReadUleb(p, end, bad);
                ok = rebase(times, ReadUleb(p, end, bad) + kPointerSize);
                break;
            }
            default: ok = false;
        }
        if (!ok || bad) {
            // Slot may already have given a more exact reason, which is kept.
            if (error.empty()) error = "bad rebase opcode " + std::to_string(opcode >> 4);
            return false;
        }
    }
    return true;
}

// One bind stream. The lazy one separates its entries with "done".
bool Bind(MachOImage& image, Bytes stream, bool lazy, const ImportResolver& resolve, std::string& error) {
    const uint8_t* p = stream.data;
    const uint8_t* const end = p + stream.size;
    Cursor at(image);
    bool bad = false;
    // Symbol, target, addend and position stay in force until an opcode changes them, so one
    // symbol can be bound to many slots without being named again.
    std::string symbol;
    const void* target = nullptr;
    int64_t addend = 0;
    auto bind = [&](uint64_t times, uint64_t step) {
        // A missing import is reported when a slot needs it, not when it is looked up.
        if (!target) {
            error = "no stand-in for the import " + symbol;
            return false;
        }
        for (uint64_t i = 0; i < times; ++i) {
            uint64_t* slot = at.Slot(error);
            if (!slot) return false;
            // The slot's old content is replaced, not added to. A negative addend works through
            // wrap-around: -8 cast to unsigned lowers the address by 8.
            const uint64_t value = reinterpret_cast<uint64_t>(target) + static_cast<uint64_t>(addend);
            std::memcpy(slot, &value, 8);
            at.Advance(step);
        }
        return true;
    };
    while (p < end) {
        const uint8_t opcode = *p & 0xF0, immediate = *p & 0x0F;
        ++p;
        bool ok = true;
        switch (opcode) {
            // In the lazy stream this only ends one entry, and reading goes on to the end of the
            // data.
            case 0x00:
                if (!lazy) return true;
                break;
            case 0x10: break;  // library ordinal: libSystem is the only library
            // The number has no use here but has to be read to reach the next opcode.
            case 0x20: ReadUleb(p, end, bad); break;
            case 0x30: break;
            case 0x40: {
                // The search is limited to the rest of the stream; a length equal to that rest
                // means that the name has no terminating zero.
                const size_t length = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
                if (length == size_t(end - p)) {
                    bad = true;
                    break;
                }
                symbol.assign(reinterpret_cast<const char*>(p), length);
                p += length + 1;
                target = resolve(symbol);
                break;
            }
            case 0x50: ok = immediate == 1; break;  // type: only plain pointers
            case 0x60: addend = ReadSleb(p, end, bad); break;
            case 0x70: ok = at.Set(immediate, ReadUleb(p, end, bad)); break;
            case 0x80: at.Advance(ReadUleb(p, end, bad)); break;
            case 0x90: ok = bind(1, kPointerSize); break;
            case 0xA0: ok = bind(1, ReadUleb(p, end, bad) + kPointerSize); break;
            // The gap is counted in pointers: 0xB2 writes one and moves on by 2 * 8 + 8 = 24
            // bytes.
            case 0xB0: ok = bind(1, immediate * kPointerSize + kPointerSize); break;
            case 0xC0: {
                const uint64_t times = ReadUleb(p, end, bad);
                ok = bind(times, ReadUleb(p, end, bad) + kPointerSize);
                break;
            }
            default: ok = false;
        }
        if (!ok || bad) {
            if (error.empty()) error = "bad bind opcode " + std::to_string(opcode >> 4);
            return false;
        }
    }
    return true;
}

}  // namespace

// error should be empty on entry, since older text would hide the message for a bad opcode. Lazy
// imports are bound here as well, so an unknown one fails the load and not its first call. After a
// failure part of the image may already be patched.
bool ApplyFixups(MachOImage& image, const ImportResolver& resolve, std::string& error) {
    // Weak binds coalesce definitions across images; one image alone has nothing to coalesce.
    if (image.WeakBinds().size != 0) {
        error = "weak binds are not supported";
        return false;
    }
    return Rebase(image, error) && Bind(image, image.Binds(), false, resolve, error) &&
           Bind(image, image.LazyBinds(), true, resolve, error);
}

}  // namespace macrun

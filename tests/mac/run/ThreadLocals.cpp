/*
 * Gives each thread its own block of the image's thread-local variables. PrepareThreadLocals
 * measures the template, makes a pthread key and points the descriptors at the thunk and the
 * template; macrun_tlv_address then goes from descriptor to template to the thread's block, making
 * it if absent. Descriptors keep the template's address, so it must not move while the slice runs.
 */
#include "tests/mac/run/ThreadLocals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/mac/run/Architecture.h"

namespace macrun {

bool PrepareThreadLocals(const MachOImage& image, ThreadLocalTemplate& tlv, std::string& error) {
    uint64_t start = UINT64_MAX, initialEnd = 0, end = 0;
    for (const Section& s : image.Sections()) {
        if (s.type == kThreadLocalInitFunctions) {
            error = "thread-local initialiser functions are not supported";
            return false;
        }
        if (s.type != kThreadLocalRegular && s.type != kThreadLocalZeroFill) continue;
        // The template runs from the lowest section to the highest end: data at 0x1000 of 0x20
        // bytes and zero-fill at 0x1020 of 0x10 give size 0x30, initialSize 0x20.
        start = std::min(start, s.address);
        end = std::max(end, s.address + s.size);
        if (s.type == kThreadLocalRegular) initialEnd = std::max(initialEnd, s.address + s.size);
    }
    if (end == 0) start = end = 0;
    tlv.initial = image.At(start);
    tlv.initialSize = initialEnd > start ? initialEnd - start : 0;
    tlv.size = end - start;
    if (pthread_key_create(&tlv.key, &std::free) != 0) {
        error = "no thread-specific key left";
        return false;
    }
    for (const Section& s : image.Sections()) {
        if (s.type != kThreadLocalVariables) continue;
        auto* descriptor = reinterpret_cast<ThreadLocalDescriptor*>(image.At(s.address));
        for (size_t i = 0; i < s.size / sizeof(ThreadLocalDescriptor); ++i) {
            if (descriptor[i].offset >= tlv.size) {
                error = "a thread-local variable lies outside the template";
                return false;
            }
            descriptor[i].thunk = &macrun_tlv_thunk;
            descriptor[i].key = &tlv;
        }
    }
    return true;
}

void ReleaseThreadLocals(ThreadLocalTemplate& tlv) {
    // Freed by hand, since pthread_key_delete runs no destructors.
    std::free(pthread_getspecific(tlv.key));
    pthread_key_delete(tlv.key);
}

}  // namespace macrun

extern "C" void* macrun_tlv_address(macrun::ThreadLocalDescriptor* descriptor) {
    macrun::ThreadLocalTemplate& tlv = *descriptor->key;
    auto* block = static_cast<uint8_t*>(pthread_getspecific(tlv.key));
    if (!block) {
        // Never null: a variable must have an address; an empty template still gets a block.
        block = static_cast<uint8_t*>(std::calloc(1, std::max<size_t>(tlv.size, 1)));
        if (!block) std::abort();
        // Only the initial part is copied; calloc has already zeroed the rest.
        std::memcpy(block, tlv.initial, tlv.initialSize);
        pthread_setspecific(tlv.key, block);
    }
    return block + descriptor->offset;
}

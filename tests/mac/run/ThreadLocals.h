// macOS thread-local variables: each __thread_vars descriptor holds a thunk,
// a key and the variable's offset in the image's thread-local template (the
// __thread_data and __thread_bss sections). Code compiled for macOS calls
// the thunk with the descriptor's address; here the thunk (per architecture,
// macrun_tlv_thunk) asks macrun_tlv_address, which gives each thread its own
// copy of the template, made on the thread's first use and freed when the
// thread ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <string>

#include "tests/mac/run/MachOImage.h"

namespace macrun {

// The image's template; a descriptor's key points at it.
struct ThreadLocalTemplate {
    pthread_key_t key{};
    const uint8_t* initial = nullptr;  // the first part, copied into each block
    size_t initialSize = 0;
    size_t size = 0;                   // initial part plus zero-filled part
};

// The layout of a __thread_vars descriptor.
struct ThreadLocalDescriptor {
    void (*thunk)();
    ThreadLocalTemplate* key;
    uint64_t offset;
};

// Points every descriptor of the image at the thunk and a template of the
// image's thread-local sections. Done after the fixups (the template's
// pointers are then the slid ones).
bool PrepareThreadLocals(const MachOImage& image, ThreadLocalTemplate& tlv, std::string& error);

// Frees the calling thread's block and the key (at unload).
void ReleaseThreadLocals(ThreadLocalTemplate& tlv);


}  // namespace macrun

// The calling thread's address of the variable `descriptor` describes.
extern "C" void* macrun_tlv_address(macrun::ThreadLocalDescriptor* descriptor);

// The x86_64 thread-local thunk: called as code compiled for macOS calls it
// (descriptor in rdi, `call *(%rdi)`), it must give the variable's address
// in this thread's own copy of the template and keep every register but rax.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "tests/mac/run/Architecture.h"
#include "tests/mac/run/ThreadLocals.h"

namespace {

// The registers a caller may keep values in across the call: the general
// ones the C convention lets a callee change (rax aside), and all SSE ones.
struct Registers {
    uint64_t general[8];  // rsi, rdx, rcx, r8, r9, r10, r11, rdi
    alignas(16) uint64_t sse[16][2];
};

Registers Pattern(uint64_t seed) {
    Registers r{};
    for (int i = 0; i < 8; ++i) r.general[i] = seed * 0x100000001ull + i;
    for (int i = 0; i < 16; ++i) r.sse[i][0] = r.sse[i][1] = ~(seed + 0x1111111111ull * i);
    return r;
}

// Loads `in` into the registers, calls the descriptor's thunk, stores them
// into `out`; returns rax.
void* CallThunk(macrun::ThreadLocalDescriptor* descriptor, const Registers& in, Registers& out) {
    void* result;
    Registers copy = in;
    copy.general[7] = reinterpret_cast<uint64_t>(descriptor);
    register Registers* inPtr asm("rbx") = &copy;
    register Registers* outPtr asm("r12") = &out;
    asm volatile(
        "movq 0(%%rbx), %%rsi\n movq 8(%%rbx), %%rdx\n movq 16(%%rbx), %%rcx\n movq 24(%%rbx), %%r8\n"
        "movq 32(%%rbx), %%r9\n movq 40(%%rbx), %%r10\n movq 48(%%rbx), %%r11\n movq 56(%%rbx), %%rdi\n"
        "movdqa 64(%%rbx), %%xmm0\n movdqa 80(%%rbx), %%xmm1\n movdqa 96(%%rbx), %%xmm2\n movdqa 112(%%rbx), %%xmm3\n"
        "movdqa 128(%%rbx), %%xmm4\n movdqa 144(%%rbx), %%xmm5\n movdqa 160(%%rbx), %%xmm6\n movdqa 176(%%rbx), %%xmm7\n"
        "movdqa 192(%%rbx), %%xmm8\n movdqa 208(%%rbx), %%xmm9\n movdqa 224(%%rbx), %%xmm10\n movdqa 240(%%rbx), %%xmm11\n"
        "movdqa 256(%%rbx), %%xmm12\n movdqa 272(%%rbx), %%xmm13\n movdqa 288(%%rbx), %%xmm14\n movdqa 304(%%rbx), %%xmm15\n"
        // Past the red zone, on a 16-byte boundary, as a compiled call site is.
        "movq %%rsp, %%r13\n subq $128, %%rsp\n andq $-16, %%rsp\n"
        "call *(%%rdi)\n"
        "movq %%r13, %%rsp\n"
        "movq %%rsi, 0(%%r12)\n movq %%rdx, 8(%%r12)\n movq %%rcx, 16(%%r12)\n movq %%r8, 24(%%r12)\n"
        "movq %%r9, 32(%%r12)\n movq %%r10, 40(%%r12)\n movq %%r11, 48(%%r12)\n movq %%rdi, 56(%%r12)\n"
        "movdqa %%xmm0, 64(%%r12)\n movdqa %%xmm1, 80(%%r12)\n movdqa %%xmm2, 96(%%r12)\n movdqa %%xmm3, 112(%%r12)\n"
        "movdqa %%xmm4, 128(%%r12)\n movdqa %%xmm5, 144(%%r12)\n movdqa %%xmm6, 160(%%r12)\n movdqa %%xmm7, 176(%%r12)\n"
        "movdqa %%xmm8, 192(%%r12)\n movdqa %%xmm9, 208(%%r12)\n movdqa %%xmm10, 224(%%r12)\n movdqa %%xmm11, 240(%%r12)\n"
        "movdqa %%xmm12, 256(%%r12)\n movdqa %%xmm13, 272(%%r12)\n movdqa %%xmm14, 288(%%r12)\n movdqa %%xmm15, 304(%%r12)\n"
        : "=a"(result)
        : "r"(inPtr), "r"(outPtr)
        : "rsi", "rdx", "rcx", "r8", "r9", "r10", "r11", "rdi", "r13", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
          "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory",
          "cc");
    return result;
}

class ThreadLocalThunk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pthread_key_create(&tlv.key, &free), 0);
        tlv.initial = initial;
        tlv.initialSize = sizeof initial;
        tlv.size = 24;  // 8 initialised bytes, 16 zero-filled
        descriptor = {&macrun_tlv_thunk, &tlv, 5};
    }
    void TearDown() override { macrun::ReleaseThreadLocals(tlv); }

    const uint8_t initial[8] = {'t', 'e', 'm', 'p', 'l', 'a', 't', 'e'};
    macrun::ThreadLocalTemplate tlv;
    macrun::ThreadLocalDescriptor descriptor{};
};

TEST_F(ThreadLocalThunk, KeepsEveryRegisterButRax) {
    // The first call on a thread makes its block (calloc, memcpy), the second finds it.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const Registers in = Pattern(0x5EED + call);
        Registers out{};
        CallThunk(&descriptor, in, out);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(out.general[i], in.general[i]) << "general register " << i;
        EXPECT_EQ(out.general[7], reinterpret_cast<uint64_t>(&descriptor)) << "rdi";
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(out.sse[i][0], in.sse[i][0]) << "xmm" << i;
            EXPECT_EQ(out.sse[i][1], in.sse[i][1]) << "xmm" << i;
        }
    }
}

TEST_F(ThreadLocalThunk, GivesEachThreadItsOwnBlock) {
    Registers scratch{};
    auto* mine = static_cast<char*>(CallThunk(&descriptor, Pattern(1), scratch));
    EXPECT_EQ(std::memcmp(mine, "ate\0\0\0\0", 7), 0);  // from offset 5: the template's end, then zeros
    EXPECT_EQ(CallThunk(&descriptor, Pattern(2), scratch), mine);  // the same address again
    mine[0] = 'X';

    char* theirs = nullptr;
    std::string theirContent;
    std::thread other([&] {
        Registers s{};
        theirs = static_cast<char*>(CallThunk(&descriptor, Pattern(3), s));
        theirContent.assign(theirs, 3);
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirContent, "ate");  // a fresh copy of the template, not this thread's change
}

}  // namespace

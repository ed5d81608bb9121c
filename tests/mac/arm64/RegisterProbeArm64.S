// Test-side helpers for the thread-local thunk (aarch64):
//
// arm64_probe_thunk(descriptor, thunk, in, out) loads x1-x18, the condition
// flags and v0-v31 from `in` (x1-x18 at words 0-17, flags at word 18, the
// vectors from byte 160), calls `thunk` with the descriptor in x0 and
// stores x0-x18, the flags and v0-v31 into `out` in the same layout, x0
// first (so x1 is at word 1 there).
//
// macrun_tlv_address stands in for the loader's: it returns the descriptor
// plus 8 after changing every register a C function may change, so the
// probe shows whether the thunk puts them back.
        .text
        .globl  arm64_probe_thunk
        .type   arm64_probe_thunk, %function
arm64_probe_thunk:
        stp     x29, x30, [sp, #-96]!
        mov     x29, sp
        stp     x3, x1, [sp, #16]
        stp     d8, d9, [sp, #32]
        stp     d10, d11, [sp, #48]
        stp     d12, d13, [sp, #64]
        stp     d14, d15, [sp, #80]
        add     x10, x2, #160
        ld1     {v0.2d, v1.2d, v2.2d, v3.2d}, [x10], #64
        ld1     {v4.2d, v5.2d, v6.2d, v7.2d}, [x10], #64
        ld1     {v8.2d, v9.2d, v10.2d, v11.2d}, [x10], #64
        ld1     {v12.2d, v13.2d, v14.2d, v15.2d}, [x10], #64
        ld1     {v16.2d, v17.2d, v18.2d, v19.2d}, [x10], #64
        ld1     {v20.2d, v21.2d, v22.2d, v23.2d}, [x10], #64
        ld1     {v24.2d, v25.2d, v26.2d, v27.2d}, [x10], #64
        ld1     {v28.2d, v29.2d, v30.2d, v31.2d}, [x10]
        ldr     x10, [x2, #144]
        msr     nzcv, x10
        ldp     x3, x4, [x2, #16]
        ldp     x5, x6, [x2, #32]
        ldp     x7, x8, [x2, #48]
        ldp     x9, x10, [x2, #64]
        ldp     x11, x12, [x2, #80]
        ldp     x13, x14, [x2, #96]
        ldp     x15, x16, [x2, #112]
        ldp     x17, x18, [x2, #128]
        ldr     x1, [x2]
        ldr     x2, [x2, #8]
        ldr     x30, [x29, #24]
        blr     x30
        sub     sp, sp, #16
        stp     x0, x1, [sp]
        ldr     x0, [x29, #16]
        mrs     x1, nzcv
        str     x1, [x0, #152]
        str     x2, [x0, #16]
        stp     x3, x4, [x0, #24]
        stp     x5, x6, [x0, #40]
        stp     x7, x8, [x0, #56]
        stp     x9, x10, [x0, #72]
        stp     x11, x12, [x0, #88]
        stp     x13, x14, [x0, #104]
        stp     x15, x16, [x0, #120]
        stp     x17, x18, [x0, #136]
        add     x1, x0, #160
        st1     {v0.2d, v1.2d, v2.2d, v3.2d}, [x1], #64
        st1     {v4.2d, v5.2d, v6.2d, v7.2d}, [x1], #64
        st1     {v8.2d, v9.2d, v10.2d, v11.2d}, [x1], #64
        st1     {v12.2d, v13.2d, v14.2d, v15.2d}, [x1], #64
        st1     {v16.2d, v17.2d, v18.2d, v19.2d}, [x1], #64
        st1     {v20.2d, v21.2d, v22.2d, v23.2d}, [x1], #64
        st1     {v24.2d, v25.2d, v26.2d, v27.2d}, [x1], #64
        st1     {v28.2d, v29.2d, v30.2d, v31.2d}, [x1]
        ldp     x1, x2, [sp]
        stp     x1, x2, [x0]
        add     sp, sp, #16
        ldp     d8, d9, [sp, #32]
        ldp     d10, d11, [sp, #48]
        ldp     d12, d13, [sp, #64]
        ldp     d14, d15, [sp, #80]
        ldp     x29, x30, [sp], #96
        ret
        .size   arm64_probe_thunk, .-arm64_probe_thunk

        .globl  macrun_tlv_address
        .type   macrun_tlv_address, %function
macrun_tlv_address:
        add     x0, x0, #8
        .irp    reg, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18
        mov     x\reg, #0x5a5a
        .endr
        .irp    reg, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
        movi    v\reg\().16b, #0xa5
        .endr
        // d8-d15 are callee-saved only in their low halves.
        .irp    reg, 8, 9, 10, 11, 12, 13, 14, 15
        mov     v\reg\().d[1], x1
        .endr
        msr     nzcv, xzr
        ret
        .size   macrun_tlv_address, .-macrun_tlv_address

        .section .note.GNU-stack, "", %progbits

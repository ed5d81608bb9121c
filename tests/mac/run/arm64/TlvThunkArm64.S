// The thunk every __thread_vars descriptor calls, arm64: the descriptor in
// x0, the variable's address back in x0. Code compiled for macOS expects
// nothing else to change but the link register (it keeps values in
// caller-saved registers across the call), so x1-x18, every vector register
// in full and the condition flags are saved around the call into C.
        .text
        .globl  macrun_tlv_thunk
        .hidden macrun_tlv_thunk
        .type   macrun_tlv_thunk, %function
macrun_tlv_thunk:
        .cfi_startproc
        stp     x29, x30, [sp, #-16]!
        .cfi_def_cfa_offset 16
        .cfi_offset x29, -16
        .cfi_offset x30, -8
        mov     x29, sp
        .cfi_def_cfa_register x29
        sub     sp, sp, #672
        stp     x1, x2, [sp, #0]
        stp     x3, x4, [sp, #16]
        stp     x5, x6, [sp, #32]
        stp     x7, x8, [sp, #48]
        stp     x9, x10, [sp, #64]
        stp     x11, x12, [sp, #80]
        stp     x13, x14, [sp, #96]
        stp     x15, x16, [sp, #112]
        stp     x17, x18, [sp, #128]
        mrs     x9, nzcv
        str     x9, [sp, #144]
        add     x9, sp, #160
        st1     {v0.2d, v1.2d, v2.2d, v3.2d}, [x9], #64
        st1     {v4.2d, v5.2d, v6.2d, v7.2d}, [x9], #64
        st1     {v8.2d, v9.2d, v10.2d, v11.2d}, [x9], #64
        st1     {v12.2d, v13.2d, v14.2d, v15.2d}, [x9], #64
        st1     {v16.2d, v17.2d, v18.2d, v19.2d}, [x9], #64
        st1     {v20.2d, v21.2d, v22.2d, v23.2d}, [x9], #64
        st1     {v24.2d, v25.2d, v26.2d, v27.2d}, [x9], #64
        st1     {v28.2d, v29.2d, v30.2d, v31.2d}, [x9]
        bl      macrun_tlv_address
        add     x9, sp, #160
        ld1     {v0.2d, v1.2d, v2.2d, v3.2d}, [x9], #64
        ld1     {v4.2d, v5.2d, v6.2d, v7.2d}, [x9], #64
        ld1     {v8.2d, v9.2d, v10.2d, v11.2d}, [x9], #64
        ld1     {v12.2d, v13.2d, v14.2d, v15.2d}, [x9], #64
        ld1     {v16.2d, v17.2d, v18.2d, v19.2d}, [x9], #64
        ld1     {v20.2d, v21.2d, v22.2d, v23.2d}, [x9], #64
        ld1     {v24.2d, v25.2d, v26.2d, v27.2d}, [x9], #64
        ld1     {v28.2d, v29.2d, v30.2d, v31.2d}, [x9]
        ldr     x9, [sp, #144]
        msr     nzcv, x9
        ldp     x1, x2, [sp, #0]
        ldp     x3, x4, [sp, #16]
        ldp     x5, x6, [sp, #32]
        ldp     x7, x8, [sp, #48]
        ldp     x9, x10, [sp, #64]
        ldp     x11, x12, [sp, #80]
        ldp     x13, x14, [sp, #96]
        ldp     x15, x16, [sp, #112]
        ldp     x17, x18, [sp, #128]
        mov     sp, x29
        .cfi_def_cfa_register sp
        ldp     x29, x30, [sp], #16
        .cfi_def_cfa_offset 0
        .cfi_restore x29
        .cfi_restore x30
        ret
        .cfi_endproc
        .size   macrun_tlv_thunk, .-macrun_tlv_thunk

        .section .note.GNU-stack, "", %progbits

# The thunk every __thread_vars descriptor calls, x86_64: the descriptor in
# rdi, the variable's address back in rax. Code compiled for macOS expects
# nothing else to change (it keeps values in caller-saved registers across
# the call), so every argument and scratch register, general and SSE, is
# saved around the call into C. The slice is built for the x86_64 baseline:
# no AVX state is live.
        .text
        .globl  macrun_tlv_thunk
        .hidden macrun_tlv_thunk
        .type   macrun_tlv_thunk, @function
macrun_tlv_thunk:
        .cfi_startproc
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        andq    $-16, %rsp
        subq    $320, %rsp
        movq    %rdi, 0(%rsp)
        movq    %rsi, 8(%rsp)
        movq    %rdx, 16(%rsp)
        movq    %rcx, 24(%rsp)
        movq    %r8, 32(%rsp)
        movq    %r9, 40(%rsp)
        movq    %r10, 48(%rsp)
        movq    %r11, 56(%rsp)
        movaps  %xmm0, 64(%rsp)
        movaps  %xmm1, 80(%rsp)
        movaps  %xmm2, 96(%rsp)
        movaps  %xmm3, 112(%rsp)
        movaps  %xmm4, 128(%rsp)
        movaps  %xmm5, 144(%rsp)
        movaps  %xmm6, 160(%rsp)
        movaps  %xmm7, 176(%rsp)
        movaps  %xmm8, 192(%rsp)
        movaps  %xmm9, 208(%rsp)
        movaps  %xmm10, 224(%rsp)
        movaps  %xmm11, 240(%rsp)
        movaps  %xmm12, 256(%rsp)
        movaps  %xmm13, 272(%rsp)
        movaps  %xmm14, 288(%rsp)
        movaps  %xmm15, 304(%rsp)
        call    macrun_tlv_address
        movq    0(%rsp), %rdi
        movq    8(%rsp), %rsi
        movq    16(%rsp), %rdx
        movq    24(%rsp), %rcx
        movq    32(%rsp), %r8
        movq    40(%rsp), %r9
        movq    48(%rsp), %r10
        movq    56(%rsp), %r11
        movaps  64(%rsp), %xmm0
        movaps  80(%rsp), %xmm1
        movaps  96(%rsp), %xmm2
        movaps  112(%rsp), %xmm3
        movaps  128(%rsp), %xmm4
        movaps  144(%rsp), %xmm5
        movaps  160(%rsp), %xmm6
        movaps  176(%rsp), %xmm7
        movaps  192(%rsp), %xmm8
        movaps  208(%rsp), %xmm9
        movaps  224(%rsp), %xmm10
        movaps  240(%rsp), %xmm11
        movaps  256(%rsp), %xmm12
        movaps  272(%rsp), %xmm13
        movaps  288(%rsp), %xmm14
        movaps  304(%rsp), %xmm15
        movq    %rbp, %rsp
        .cfi_def_cfa_register %rsp
        popq    %rbp
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .size   macrun_tlv_thunk, .-macrun_tlv_thunk

        .section .note.GNU-stack, "", @progbits

// The variadic members of the printf family an arm64 slice imports. Apple's
// convention leaves the variadic arguments on the caller's stack, 8 bytes a
// slot, starting at sp on entry: each entry hands that address to the
// va_list form as its slot pointer, in the register after the named
// arguments, and branches (the va_list form returns straight to the caller).
        .text
        .macro  variadic_entry name, target, slots
        .globl  \name
        .hidden \name
        .type   \name, %function
\name:
        mov     \slots, sp
        b       \target
        .size   \name, .-\name
        .endm

        variadic_entry macrun_arm64_fprintf, macrun_arm64_vfprintf, x2
        variadic_entry macrun_arm64_snprintf, macrun_arm64_vsnprintf, x3

        .section .note.GNU-stack, "", %progbits

// HYKJmp_Setjmp and HYKJmp_Longjmp on AArch64. The buffer holds sp, x19 to
// x29 and x30 (no floating-point state).
#if defined(__aarch64__)
        .text
        .globl  HYKJmp_Setjmp
        .type   HYKJmp_Setjmp, %function
        .balign 4
HYKJmp_Setjmp:
        mov     x16, sp
        str     x16, [x0]
        stp     x19, x20, [x0, #8]
        stp     x21, x22, [x0, #24]
        stp     x23, x24, [x0, #40]
        stp     x25, x26, [x0, #56]
        stp     x27, x28, [x0, #72]
        stp     x29, x30, [x0, #88]
        mov     w0, #0
        ret
        .size   HYKJmp_Setjmp, . - HYKJmp_Setjmp

        .globl  HYKJmp_Longjmp
        .type   HYKJmp_Longjmp, %function
        .balign 4
HYKJmp_Longjmp:
        ldr     x16, [x0]
        ldp     x19, x20, [x0, #8]
        ldp     x21, x22, [x0, #24]
        ldp     x23, x24, [x0, #40]
        ldp     x25, x26, [x0, #56]
        ldp     x27, x28, [x0, #72]
        ldp     x29, x30, [x0, #88]
        mov     sp, x16
        cmp     w1, #0
        csinc   w0, w1, wzr, ne
        ret
        .size   HYKJmp_Longjmp, . - HYKJmp_Longjmp
#endif
        .section .note.GNU-stack, "", %progbits

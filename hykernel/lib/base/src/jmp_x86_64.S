// HYKJmp_Setjmp and HYKJmp_Longjmp on x86-64, for the hosted tests of code
// that resumes saved contexts. The buffer holds rbx, rbp, r12 to r15, the
// stack pointer after the return and the return address.
#if defined(__x86_64__)
        .text
        .globl  HYKJmp_Setjmp
        .type   HYKJmp_Setjmp, @function
HYKJmp_Setjmp:
        movq    %rbx, 0(%rdi)
        movq    %rbp, 8(%rdi)
        movq    %r12, 16(%rdi)
        movq    %r13, 24(%rdi)
        movq    %r14, 32(%rdi)
        movq    %r15, 40(%rdi)
        leaq    8(%rsp), %rdx
        movq    %rdx, 48(%rdi)
        movq    (%rsp), %rdx
        movq    %rdx, 56(%rdi)
        xorl    %eax, %eax
        ret
        .size   HYKJmp_Setjmp, . - HYKJmp_Setjmp

        .globl  HYKJmp_Longjmp
        .type   HYKJmp_Longjmp, @function
HYKJmp_Longjmp:
        movl    %esi, %eax
        testl   %eax, %eax
        jnz     1f
        incl    %eax
1:      movq    0(%rdi), %rbx
        movq    8(%rdi), %rbp
        movq    16(%rdi), %r12
        movq    24(%rdi), %r13
        movq    32(%rdi), %r14
        movq    40(%rdi), %r15
        movq    48(%rdi), %rsp
        jmpq    *56(%rdi)
        .size   HYKJmp_Longjmp, . - HYKJmp_Longjmp

#if !defined(HYKBASE_FREESTANDING)
// The exception return's stand-in: x19 to x24 are rbx, rbp, r12 to r15,
// x0 the result; regs.sp at 248 and regs.pc at 256.
        .globl  HYKJmp_ResumeExcFrame
        .type   HYKJmp_ResumeExcFrame, @function
HYKJmp_ResumeExcFrame:
        movq    152(%rdi), %rbx
        movq    160(%rdi), %rbp
        movq    168(%rdi), %r12
        movq    176(%rdi), %r13
        movq    184(%rdi), %r14
        movq    192(%rdi), %r15
        movq    0(%rdi), %rax
        movq    248(%rdi), %rsp
        jmpq    *256(%rdi)
        .size   HYKJmp_ResumeExcFrame, . - HYKJmp_ResumeExcFrame
#endif
#endif
        .section .note.GNU-stack, "", @progbits

// Non-local jumps of the boot stage, and the exception frame that a jump
// can rewrite so that returning from the exception resumes a saved context.
#pragma once

#include "hykbase/hykbase.h"

HYKBASE_BEGIN_DECLS
// AArch64: 13 u64, sp, x19 to x29, x30 (no floating-point state). x86-64
// (hosted tests): rbx, rbp, r12 to r15, the stack pointer after the return
// and the return address.
#if defined(__aarch64__)
enum { HYKJMP_BUF_WORDS = 13 };
#else
enum { HYKJMP_BUF_WORDS = 8 };
#endif
typedef struct HYKJmp_Buf {
  uint64_t regs[HYKJMP_BUF_WORDS];
} HYKJmp_Buf;

// The exception frame (288 bytes, the kernel's layout).
typedef struct HYKExcRegs {
  uint64_t x[31];
  uint64_t sp;   // the interrupted SP_EL0
  uint64_t pc;   // ELR_EL2
  uint64_t cpsr; // SPSR_EL2
} HYKExcRegs;
typedef struct HYKFullExcFrame {
  HYKExcRegs regs;
  uint64_t fpsimdTrap;
  uint64_t _pad;
} HYKFullExcFrame;

// 0 on the direct return; the value of HYKJmp_Longjmp (1 for 0) after it.
int HYKJmp_Setjmp(HYKJmp_Buf *buffer) __attribute__((returns_twice));
__attribute__((noreturn)) void HYKJmp_Longjmp(HYKJmp_Buf *buffer, int value);

// Rewrites frame so that the return from the exception continues as the
// buffer's HYKJmp_Setjmp returning value (1 for 0): sp and pc from the
// buffer, x0 = value, and the callee-saved registers (x19 to x29 on
// AArch64; rbx, rbp, r12 to r15 in x19 to x24 on x86-64).
void HYKJmp_LongjmpExcFrame(HYKFullExcFrame *frame, const HYKJmp_Buf *buffer, int value);

#if defined(__x86_64__) && !defined(HYKBASE_FREESTANDING)
// The hosted stand-in for an exception return on x86-64: continues at the
// frame's pc with its sp, x0 in rax and x19 to x24 in rbx, rbp, r12 to r15.
__attribute__((noreturn)) void HYKJmp_ResumeExcFrame(const HYKFullExcFrame *frame);
#endif
HYKBASE_END_DECLS

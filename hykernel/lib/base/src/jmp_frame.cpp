// Rewriting an exception frame to resume a saved context.
#include "hykbase/jmp.h"

static_assert(sizeof(HYKFullExcFrame) == 288);
static_assert(__builtin_offsetof(HYKExcRegs, sp) == 248 && __builtin_offsetof(HYKExcRegs, pc) == 256);

namespace {

#if defined(__aarch64__)
// sp, x19 to x29, x30.
constexpr int kSp = 0, kFirstSaved = 1, kSaved = 11, kReturn = 12;
#else
// rbx, rbp, r12 to r15, sp, the return address.
constexpr int kSp = 6, kFirstSaved = 0, kSaved = 6, kReturn = 7;
#endif

} // namespace

extern "C" void HYKJmp_LongjmpExcFrame(HYKFullExcFrame *frame, const HYKJmp_Buf *buffer,
                                       int value) {
  frame->regs.sp = buffer->regs[kSp];
  for (int i = 0; i < kSaved; i++) frame->regs.x[19 + i] = buffer->regs[kFirstSaved + i];
  frame->regs.x[0] = static_cast<uint32_t>(value != 0 ? value : 1);
  frame->regs.pc = buffer->regs[kReturn];
}

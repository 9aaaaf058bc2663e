// The freestanding AArch64 entry of the check tables: its own _start and
// the two Linux system calls it needs, write and exit, under user-mode
// emulation.
#include "check.hpp"

namespace {

long system_call(long number, long a0, long a1, long a2) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a0;
  register long x1 __asm__("x1") = a1;
  register long x2 __asm__("x2") = a2;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
}

constexpr long kWrite = 64, kExit = 93;

} // namespace

void check_write(const char *text, size_t n) {
  while (n > 0) {
    long written = system_call(kWrite, 1, reinterpret_cast<long>(text), static_cast<long>(n));
    if (written <= 0) return;
    text += written, n -= static_cast<size_t>(written);
  }
}

extern "C" [[noreturn]] void check_entry() {
  system_call(kExit, hykbase_check_run() == 0 ? 0 : 1, 0, 0);
  for (;;) {
  }
}

// The kernel leaves sp 16-byte aligned; clear the frame chain and go.
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "  mov x29, #0\n"
        "  mov x30, #0\n"
        "  bl check_entry\n");

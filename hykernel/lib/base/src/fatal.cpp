// The fatal hook.
#include "hykbase/fatal.h"

#include "hykbase/runtime.h"

#ifndef HYKBASE_FREESTANDING
#include <cstdio>
#include <cstdlib>
#endif

namespace {

// Formats a fatal message into a fixed stack buffer and hands it to a replaceable hook. Unless
// replaced, the hook spins forever in a freestanding build, and prints to stderr and aborts in a
// hosted one.
void default_fatal(const char *message) {
#ifdef HYKBASE_FREESTANDING
  (void)message;
  for (;;) {
    __asm__ volatile("");
  }
#else
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
#endif
}

hykbase_fatal_fn fatal_hook = default_fatal;

} // namespace

extern "C" void hykbase_set_fatal(hykbase_fatal_fn hook) {
  // A null hook restores the default, so hykbase_fatal can call the pointer without a check.
  fatal_hook = hook != nullptr ? hook : default_fatal;
}

extern "C" void hykbase_fatal(const char *format, ...) {
  char message[256];
  va_list va;
  va_start(va, format);
  HYKRT(vsnprintf)(message, sizeof message, format, va);
  va_end(va);
  fatal_hook(message);
}

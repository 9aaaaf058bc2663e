// Pseudo-random numbers: PCG-XSH-RR 64/32 and the minimal-standard
// generator.
#include "hykbase/helpers.h"

#ifndef HYKBASE_FREESTANDING
#include <time.h>
#endif

namespace {

// Produces pseudo-random numbers from state and seeds held by the caller. The Random_Fast and
// Random_FastStream forms share step, which advances a 64-bit state and returns 32 bits; their
// 64-bit forms draw twice, high half first. Random_Simple maps a seed to its successor and stores
// nothing. Util_RandSeed takes a seed from the replaceable counter.
constexpr uint64_t kMultiplier = 0x5851f42d4c957f2dull;

uint32_t step(uint64_t &state, uint64_t increment) {
  uint64_t old = state;
  state = old * kMultiplier + increment;
  auto x = static_cast<uint32_t>((old ^ (old >> 18)) >> 27);
  // The top five bits of the old state choose the rotation.
  unsigned r = static_cast<unsigned>(old >> 59);
  // The mask keeps the left shift at 0 instead of 32 when r is 0.
  return (x >> r) | (x << ((32 - r) & 31));
}

uint64_t default_counter() {
#if defined(__aarch64__)
  uint64_t value;
  __asm__ volatile("mrs %0, cntvct_el0" : "=r"(value));
  return value;
#elif defined(HYKBASE_FREESTANDING)
  return __builtin_ia32_rdtsc();
#else
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#endif
}

uint64_t (*counter)() = default_counter;

} // namespace

extern "C" uint32_t Random_Fast(uint64_t *state) {
  // The address of the state serves as the increment, made odd as the generator requires. The same
  // value stored elsewhere therefore gives another sequence.
  return step(*state, reinterpret_cast<uintptr_t>(state) | 1);
}

extern "C" uint64_t Random_Fast64(uint64_t *state) {
  uint64_t high = Random_Fast(state);
  return high << 32 | Random_Fast(state);
}

extern "C" uint32_t Random_FastStream(RandomFastStream *stream) {
  return step(stream->state, stream->increment);
}

extern "C" uint64_t Random_FastStream64(RandomFastStream *stream) {
  uint64_t high = Random_FastStream(stream);
  return high << 32 | Random_FastStream(stream);
}

extern "C" void Random_FastStreamSeed(RandomFastStream *stream, uint64_t seed, uint64_t sequence) {
  stream->increment = 2 * sequence + 1;
  // Equals one step from state 0, adding the seed, and a second step.
  stream->state = (seed + stream->increment) * kMultiplier + stream->increment;
}

extern "C" uint32_t Random_Simple(uint32_t seed) {
  uint64_t p = static_cast<uint64_t>(seed) * 33614u;
  // The factor is twice 16807, so the high word holds the product's bits from 31 up and the
  // shifted low word its low 31 bits. Their sum is the product modulo 2^31 - 1, not yet fully
  // reduced.
  uint32_t r = static_cast<uint32_t>(p >> 32) + (static_cast<uint32_t>(p) >> 1);
  // Clearing bit 31 and adding 1 subtracts 2^31 - 1. A seed of 0 gives 1.
  if (static_cast<int32_t>(r) <= 0) r = (r & 0x7FFFFFFFu) + 1;
  return r;
}

extern "C" uint32_t Util_FastRand(uint32_t seed) { return Random_Simple(seed); }

extern "C" uint32_t Util_RandSeed(void) {
  auto seed = static_cast<uint32_t>(counter() & 0x7FFFFFFFu);
  // Both excluded values are 0 modulo 2^31 - 1.
  return seed == 0 || seed == 0x7FFFFFFFu ? 1 : seed;
}

extern "C" void hykbase_set_counter(uint64_t (*replacement)(void)) {
  counter = replacement != nullptr ? replacement : default_counter;
}

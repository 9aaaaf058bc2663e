// Small helpers of the memory code: heap sort, pseudo-random numbers and
// UUID text. None allocates.
#pragma once

#include "hykbase/hykbase.h"

HYKBASE_BEGIN_DECLS
// The BSD in-place heap sort (not stable); scratch is the caller's buffer
// of one element. Returns -1 when size is 0, else 0; fewer than two
// elements are left untouched.
int heapsort(void *base, uint32_t count, size_t size,
             int (*compare)(const void *a, const void *b), void *scratch);
int heapsort64_r(void *base, uint64_t count, size_t size,
                 int (*compare)(const void *a, const void *b, void *context), void *context,
                 void *scratch);

// PCG-XSH-RR 64/32. A Random_Fast state is one u64 whose own address, with
// bit 0 set, is the increment: states at different addresses give
// different streams.
uint32_t Random_Fast(uint64_t *state);
// Two steps, the first output in the high half.
uint64_t Random_Fast64(uint64_t *state);

typedef struct RandomFastStream {
  uint64_t state;
  uint64_t increment;
} RandomFastStream;
uint32_t Random_FastStream(RandomFastStream *stream);
uint64_t Random_FastStream64(RandomFastStream *stream);
// The generator's standard seeding: increment 2 * sequence + 1.
void Random_FastStreamSeed(RandomFastStream *stream, uint64_t seed, uint64_t sequence);

// The minimal-standard generator (16807, modulus 2^31 - 1).
uint32_t Random_Simple(uint32_t seed);
uint32_t Util_FastRand(uint32_t seed);
// The counter & 0x7FFFFFFF, with 0 and 0x7FFFFFFF replaced by 1. The
// counter is CNTVCT_EL0 on AArch64, else the time-stamp counter
// (freestanding) or the monotonic clock (hosted).
uint32_t Util_RandSeed(void);
// Replaces the counter (tests); null restores it.
void hykbase_set_counter(uint64_t (*counter)(void));

typedef struct UUID {
  uint8_t bytes[16];
} UUID;
bool UUID_Equal(const UUID *a, const UUID *b);
// 47 characters: hex pairs joined by blanks, a hyphen after the eighth byte.
// A buffer of 47 bytes or less stops with "Buffer too small" (returns 0).
int UUID_ConvertToTextBuf(const UUID *uuid, char *buf, size_t size);
HYKBASE_END_DECLS

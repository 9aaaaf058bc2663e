// Bit vectors of atomic 64-bit words, in the caller's heap.
#include <atomic>
#include <cstring>

#include "container_memory.hpp"
#include "fallible.hpp"
#include "hyk/bitvector.h"

struct hyk_BitVectorRec {
  hyk_HeapID heap;  // freed through the heap it came from, whichever the free names
  uint32_t bits;
  std::atomic<uint64_t> words[1];  // (bits + 63) / 64 of them
};

namespace {

// At least one, so allocate() can subtract the word the struct already holds: 0 and 64 bits take 1
// word, 65 take 2.
size_t word_count(uint32_t bits) { return (bits + 63) / 64 ? (bits + 63) / 64 : 1; }

// Makes no range check: bit must be below bv->bits.
std::atomic<uint64_t> &word(const hyk_BitVector *bv, uint32_t bit) {
  return const_cast<hyk_BitVector *>(bv)->words[bit / 64];
}

uint64_t mask(uint32_t bit) { return uint64_t{1} << (bit % 64); }

hyk_BitVector *allocate(hyk_HeapID heap, uint32_t bits, const void *caller) {
  const size_t bytes = sizeof(hyk_BitVector) + (word_count(bits) - 1) * sizeof(uint64_t);
  heap = hyksim::container_heap(heap);
  void *memory = hyksim::container_alloc(heap, bytes, alignof(hyk_BitVector), caller);
  if (!memory) return nullptr;
  std::memset(memory, 0, bytes);
  auto *bv = static_cast<hyk_BitVector *>(memory);
  bv->heap = heap;
  bv->bits = bits;
  return bv;
}

}  // namespace

extern "C" {

hyk_BitVector *hyk_BitVectorAlloc(hyk_HeapID heap, uint32_t bits) {
  // Taken here and not inside the lambda, where it would name the lambda's own caller.
  const void *caller = __builtin_return_address(0);
  return hyksim::fallible_pointer("hyk_BitVectorAlloc",
                                  [&] { return allocate(heap, bits, caller); });
}

hyk_BitVector *hyk_BitVectorDuplicate(hyk_HeapID heap, const hyk_BitVector *from) {
  const void *caller = __builtin_return_address(0);
  hyk_BitVector *bv = hyksim::fallible_pointer(
      "hyk_BitVectorDuplicate", [&] { return allocate(heap, from->bits, caller); });
  if (!bv) return nullptr;
  // Each word is read atomically but the vector as a whole is not, so changes made to it meanwhile
  // may be copied in part.
  for (size_t i = 0; i < word_count(from->bits); ++i)
    bv->words[i].store(from->words[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  return bv;
}

void hyk_BitVectorFree(hyk_HeapID, hyk_BitVector *bv) {
  if (bv) hyksim::container_free(bv->heap, bv);
}
uint32_t hyk_BitVectorSize(const hyk_BitVector *bv) { return bv->bits; }
void hyk_BitVectorSet(hyk_BitVector *bv, uint32_t bit) { word(bv, bit).fetch_or(mask(bit)); }
void hyk_BitVectorClear(hyk_BitVector *bv, uint32_t bit) { word(bv, bit).fetch_and(~mask(bit)); }
bool hyk_BitVectorTest(const hyk_BitVector *bv, uint32_t bit) {
  return word(bv, bit).load() & mask(bit);
}
bool hyk_BitVectorTestAndSet(hyk_BitVector *bv, uint32_t bit) {
  // fetch_or returns the word as it was, so of several threads racing to set a clear bit just one
  // sees false.
  return word(bv, bit).fetch_or(mask(bit)) & mask(bit);
}
bool hyk_BitVectorTestAndClear(hyk_BitVector *bv, uint32_t bit) {
  return word(bv, bit).fetch_and(~mask(bit)) & mask(bit);
}

// Looks at start itself, then goes word by word. With 100 bits and only bit 75 set, start 70
// shifts word 1 right by 6, finds 5 trailing zeros and returns 75.
uint32_t hyk_BitVectorNextBit(const hyk_BitVector *bv, uint32_t start, bool value) {
  for (uint32_t bit = start; bit < bv->bits;) {
    uint64_t w = word(bv, bit).load() >> (bit % 64);
    if (!value) w = ~w;
    const uint32_t in_word = 64 - bit % 64;  // the shift brought zeros in above these
    // Drops the shifted-in positions, which would pass for clear bits once inverted. A full word
    // skips this because a shift by 64 is undefined.
    if (in_word < 64) w &= (uint64_t{1} << in_word) - 1;
    if (w) {
      const uint32_t found = bit + static_cast<uint32_t>(__builtin_ctzll(w));
      // Unused bits of the last word are zero and look clear: with 100 bits all set, a search for
      // a clear one finds 100, which is out of range.
      return found < bv->bits ? found : HYK_BITVECTOR_NONE;
    }
    bit = (bit / 64 + 1) * 64;
  }
  return HYK_BITVECTOR_NONE;
}
}

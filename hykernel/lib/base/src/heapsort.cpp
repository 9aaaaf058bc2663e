// The BSD in-place heap sort (Knuth's Algorithm H) with the caller's
// scratch element. Element offsets are computed in 64 bits, so that arrays
// above 4 GiB sort as well.
#include "hykbase/helpers.h"

#include "hykbase/runtime.h"

namespace {

struct Heap {
  unsigned char *base;
  size_t size;
  int (*compare)(const void *, const void *, void *);
  void *context;

  // Element i, counted from 1.
  unsigned char *at(uint64_t i) const { return base + (i - 1) * static_cast<uint64_t>(size); }
  void copy(void *dst, const void *src) const { HYKRT(memcpy)(dst, src, size); }
  void swap(unsigned char *a, unsigned char *b) const {
    for (size_t n = 0; n < size; n++) {
      unsigned char t = a[n];
      a[n] = b[n];
      b[n] = t;
    }
  }
  // The larger child of parent, or 0 when it has none.
  uint64_t larger_child(uint64_t parent, uint64_t count) const {
    uint64_t child = parent * 2;
    if (child > count) return 0;
    if (child < count && compare(at(child), at(child + 1), context) < 0) child++;
    return child;
  }

  // Sifts element i down while a child is larger.
  void create(uint64_t i, uint64_t count) const {
    for (uint64_t child; (child = larger_child(i, count)) != 0; i = child) {
      if (compare(at(child), at(i), context) <= 0) break;
      swap(at(i), at(child));
    }
  }

  // Moves the hole at the root down to a leaf along the larger children,
  // then lets the saved element rise to its place.
  void select(uint64_t count, const void *saved) const {
    uint64_t i = 1;
    for (uint64_t child; (child = larger_child(i, count)) != 0; i = child) copy(at(i), at(child));
    for (;;) {
      uint64_t child = i;
      i = child / 2;
      if (child == 1 || compare(saved, at(i), context) < 0) {
        copy(at(child), saved);
        return;
      }
      copy(at(child), at(i));
    }
  }

  void sort(uint64_t count, void *scratch) const {
    for (uint64_t i = count / 2; i >= 1; i--) create(i, count);
    while (count > 1) {
      copy(scratch, at(count));
      copy(at(count), at(1));
      count--;
      select(count, scratch);
    }
  }
};

int sort(void *base, uint64_t count, size_t size,
         int (*compare)(const void *, const void *, void *), void *context, void *scratch) {
  if (size == 0) return -1;
  if (count < 2) return 0;
  Heap{static_cast<unsigned char *>(base), size, compare, context}.sort(count, scratch);
  return 0;
}

using PlainCompare = int (*)(const void *, const void *);

int call_plain(const void *a, const void *b, void *context) {
  return (*static_cast<PlainCompare *>(context))(a, b);
}

} // namespace

extern "C" int heapsort(void *base, uint32_t count, size_t size, PlainCompare compare,
                        void *scratch) {
  return sort(base, count, size, call_plain, &compare, scratch);
}

extern "C" int heapsort64_r(void *base, uint64_t count, size_t size,
                            int (*compare)(const void *, const void *, void *), void *context,
                            void *scratch) {
  return sort(base, count, size, compare, context, scratch);
}

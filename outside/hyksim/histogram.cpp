// Histograms: bucket i counts the values not above limit i (and above
// limit i - 1); the last bucket counts the values above every limit.
// The histogram lives in the caller's heap.
#include <algorithm>
#include <atomic>
#include <vector>

#include "container_memory.hpp"
#include "fallible.hpp"
#include "hyk/histogram.h"

struct hyk_HistogramRec {
  template <typename T>
  using Array = std::vector<T, hyksim::heap_allocator<T>>;

  hyk_HistogramRec(hyk_HeapID heap_, const void *caller, const int64_t *from, uint32_t count)
      : heap(heap_),
        limits(from, from + count, hyksim::heap_allocator<int64_t>(heap_, caller)),
        buckets(count + 1, hyksim::heap_allocator<std::atomic<uint64_t>>(heap_, caller)) {}

  const hyk_HeapID heap;
  Array<int64_t> limits;
  Array<std::atomic<uint64_t>> buckets;
};

namespace {

Histogram_Handle create(hyk_HeapID heap, const int64_t *limits, uint32_t numLimits,
                        const void *caller) {
  if (numLimits && !limits) return nullptr;
  if (!std::is_sorted(limits, limits + numLimits)) return nullptr;
  heap = hyksim::container_heap(heap);
  try {
    return hyksim::container_new<hyk_HistogramRec>(heap, caller, heap, caller, limits, numLimits);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

// The return address names the caller in the leak report when the
// histogram is made on someone else's behalf.
Histogram_Handle Histogram_NewWithRA(hyk_HeapID heap, const int64_t *limits, uint32_t numLimits,
                                     void *ra) {
  const void *caller = ra ? ra : __builtin_return_address(0);
  return hyksim::fallible_pointer("Histogram_NewWithRA",
                                  [&] { return create(heap, limits, numLimits, caller); });
}

void Histogram_Delete(hyk_HeapID, Histogram_Handle histogram) {
  if (histogram) hyksim::container_delete(histogram);
}

void Histogram_Insert(Histogram_Handle h, int64_t value) {
  const auto bucket = std::lower_bound(h->limits.begin(), h->limits.end(), value) - h->limits.begin();
  h->buckets[bucket].fetch_add(1, std::memory_order_relaxed);
}

uint64_t Histogram_Count(Histogram_Handle h) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < Histogram_NumBuckets(h); ++i) total += h->buckets[i].load();
  return total;
}

uint32_t Histogram_NumBuckets(Histogram_Handle h) {
  return static_cast<uint32_t>(h->limits.size() + 1);
}

uint64_t Histogram_BucketCount(Histogram_Handle h, uint32_t bucket) {
  return bucket < Histogram_NumBuckets(h) ? h->buckets[bucket].load() : 0;
}
}

// Histograms: bucket i counts the values not above limit i (and above
// limit i - 1); the last bucket counts the values above every limit.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "fallible.hpp"
#include "hyk/histogram.h"

struct hyk_HistogramRec {
  std::vector<int64_t> limits;
  std::unique_ptr<std::atomic<uint64_t>[]> buckets;
};

namespace {

Histogram_Handle create(const int64_t *limits, uint32_t numLimits) {
  if (numLimits && !limits) return nullptr;
  std::vector<int64_t> sorted(limits, limits + numLimits);
  if (!std::is_sorted(sorted.begin(), sorted.end())) return nullptr;
  auto *h = new (std::nothrow) hyk_HistogramRec{std::move(sorted), nullptr};
  if (!h) return nullptr;
  h->buckets.reset(new std::atomic<uint64_t>[numLimits + 1]());
  return h;
}

}  // namespace

extern "C" {

Histogram_Handle Histogram_NewWithRA(hyk_HeapID, const int64_t *limits, uint32_t numLimits,
                                     void *) {
  return hyksim::fallible_pointer("Histogram_NewWithRA", [&] { return create(limits, numLimits); });
}

void Histogram_Delete(hyk_HeapID, Histogram_Handle histogram) { delete histogram; }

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

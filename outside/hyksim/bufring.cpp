// Bounded multi-producer, multi-consumer rings: each slot carries a
// sequence number that tells producers and consumers whose turn it is.
// The ring and its slots live in the caller's heap.
#include <atomic>

#include "container_memory.hpp"
#include "fallible.hpp"
#include "hyk/bufring.h"

namespace {

struct alignas(64) Slot {
  std::atomic<uint64_t> sequence;
  void *item;
};

}  // namespace

struct hyk_BufringRec {
  hyk_BufringRec(hyk_HeapID heap_, Slot *slots_, uint32_t capacity)
      : heap(heap_), mask(capacity - 1), slots(slots_) {
    // Slot i starts at sequence i, the value that the enqueue at position i looks for.
    for (uint32_t i = 0; i < capacity; ++i)
      new (&slots[i]) Slot{{i}, nullptr};
  }
  ~hyk_BufringRec() { hyksim::container_free(heap, slots); }
  const hyk_HeapID heap;
  const uint64_t mask;
  Slot *const slots;
  alignas(64) std::atomic<uint64_t> tail{0};  // next enqueue
  alignas(64) std::atomic<uint64_t> head{0};  // next dequeue
};

extern "C" {

HYK_ReturnStatus hyk_BufringCreate(hyk_HeapID named, uint32_t capacity, hyk_Bufring *ring) {
  const void *caller = __builtin_return_address(0);
  return hyksim::fallible("hyk_BufringCreate", [&] {
    // A power of two lets pos & mask pick the slot: 8 & 7 is 0, but 6 & 5 is 4 and is refused.
    // With a single slot, the sequence of a filled slot would equal the next enqueue position and
    // the item would be overwritten.
    if (!ring || capacity < 2 || (capacity & (capacity - 1))) return HYK_BAD_PARAM;
    const hyk_HeapID heap = hyksim::container_heap(named);
    auto *slots = static_cast<Slot *>(
        hyksim::container_alloc(heap, sizeof(Slot) * capacity, alignof(Slot), caller));
    if (!slots) return HYK_NO_MEMORY;
    auto *made = hyksim::container_new<hyk_BufringRec>(heap, caller, heap, slots, capacity);
    if (!made) {
      hyksim::container_free(heap, slots);
      return HYK_NO_MEMORY;
    }
    *ring = made;
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_BufringDestroy(hyk_Bufring ring) {
  hyksim::container_delete(ring);
  return HYK_OK;
}

// With capacity 4, position 5 uses slot 1 and needs sequence 5. If the item of position 1 is still
// there, the sequence is 2, the lag is -3 and the ring counts as full.
HYK_ReturnStatus hyk_BufringEnqueueOne(hyk_Bufring ring, void *item) {
  uint64_t pos = ring->tail.load(std::memory_order_relaxed);
  for (;;) {
    Slot &slot = ring->slots[pos & ring->mask];
    const int64_t lag = static_cast<int64_t>(slot.sequence.load(std::memory_order_acquire) - pos);
    if (lag == 0) {
      // Winning the exchange gives this caller the slot; losing reloads pos for another try.
      // Relaxed order is enough, since the sequence hands the item over.
      if (ring->tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        slot.item = item;
        // Stored after the item and with release, so a consumer that reads pos + 1 also sees the
        // item.
        slot.sequence.store(pos + 1, std::memory_order_release);
        return HYK_OK;
      }
    } else if (lag < 0) {
      return HYK_NO_RESOURCES;
    } else {
      pos = ring->tail.load(std::memory_order_relaxed);
    }
  }
}

HYK_ReturnStatus hyk_BufringDequeueOne(hyk_Bufring ring, void **item) {
  uint64_t pos = ring->head.load(std::memory_order_relaxed);
  for (;;) {
    Slot &slot = ring->slots[pos & ring->mask];
    const int64_t lag =
        static_cast<int64_t>(slot.sequence.load(std::memory_order_acquire) - (pos + 1));
    if (lag == 0) {
      if (ring->head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        *item = slot.item;
        // Frees the slot for the enqueue one lap on: position 1 with mask 3 stores 5.
        slot.sequence.store(pos + ring->mask + 1, std::memory_order_release);
        return HYK_OK;
      }
    } else if (lag < 0) {
      // Either the ring is empty or a producer has claimed the slot and not yet published its
      // item.
      return HYK_NOT_FOUND;
    } else {
      pos = ring->head.load(std::memory_order_relaxed);
    }
  }
}

uint32_t hyk_BufringCount(hyk_Bufring ring) {
  // Two separate loads, so the count is an estimate while other threads work; head may have passed
  // this tail by then, which gives 0.
  const uint64_t tail = ring->tail.load(std::memory_order_acquire);
  const uint64_t head = ring->head.load(std::memory_order_acquire);
  return tail > head ? static_cast<uint32_t>(tail - head) : 0;
}
}

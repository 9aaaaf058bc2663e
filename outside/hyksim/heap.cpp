// Heaps: each block is a block of the process's allocator (whose red zones
// and freed-block quarantine the address sanitizer watches), charged to its
// heap at its size rounded to its alignment, filled with 0xA5 and kept with
// its caller until it is freed.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "abort.hpp"
#include "container_memory.hpp"
#include "fault.hpp"
#include "hyk/heap.h"
#include "hyk/log.h"
#include "kernel_state.hpp"

// An id is this record's address as an integer. Used is the sum of charged over blocks and stays
// at or below maximum, which the subtraction in allocate relies on.
struct hyksim_heap {
    hyk_Name name;
    hyk_ModuleID module;
    uint64_t initial;
    uint64_t maximum;
    uint64_t used = 0;
    struct block_s {
        size_t size;
        uint64_t charged;
        const void *caller;
    };
    std::unordered_map<void *, block_s> blocks;
};

namespace {

constexpr unsigned char kUnzeroedFill = 0xA5;
constexpr size_t kMinAlignment = 16;

// The lock guards the live set and also the blocks and used count of each heap in it.
struct heaps_s {
    std::mutex lock;
    std::set<hyksim_heap *> live;
};

heaps_s &
heaps (void)
{
    // Built on first use, so it is ready for code that runs during static initialization.
    static heaps_s h;
    return h;
}

// The heap an id names; it may name none (checked against the live set).
hyksim_heap *
heap_of (hyk_HeapID id)
{
    return reinterpret_cast<hyksim_heap *>(static_cast<uintptr_t>(id));
}

// Gives the bytes a block is charged: at least 1, rounded up to the alignment or to 16 if that is
// larger. Size 20 at alignment 8 gives 32, and size 0 gives 16. False means the rounding would
// overflow.
bool
round_up (uint64_t size, uint64_t alignment, uint64_t *out)
{
    const uint64_t a = alignment < kMinAlignment ? kMinAlignment : alignment;
    if (size == 0) {
        size = 1;
    }
    if (size > UINT64_MAX - (a - 1)) {
        return false;
    }
    *out = (size + a - 1) / a * a;
    return true;
}

bool
power_of_two (size_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The common path of the allocation calls and of containers that have a heap. A null heap, a bad
// alignment, a full heap or a failed system allocation gives null, while an id that names no live
// heap is fatal.
void *
allocate (hyk_HeapID id, size_t size, size_t alignment, const void *caller)
{
    hyksim_heap *heap = heap_of(id);
    uint64_t charged = 0;
    if (heap == nullptr || !power_of_two(alignment) || !round_up(size, alignment, &charged)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heaps().lock);
    // Until the id is found in the live set it is only a number, so the heap must not be
    // dereferenced before this.
    if (heaps().live.count(heap) == 0) {
        hyksim::fatal("allocation from heap %#llx, which does not exist",
                      static_cast<unsigned long long>(id));
    }
    // Compared by subtraction so that the sum cannot overflow: with maximum 100 and used 64, a
    // charge of 48 exceeds the 36 left and is refused.
    if (charged > heap->maximum - heap->used) {
        return nullptr;
    }
    void *block = nullptr;
    // posix_memalign takes no alignment below a pointer's size, so 4 becomes 8 on a 64-bit
    // platform. The charge was computed from the alignment as asked.
    const size_t a = alignment < sizeof(void *) ? sizeof(void *) : alignment;
    if (posix_memalign(&block, a, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    std::memset(block, kUnzeroedFill, size);
    heap->blocks.emplace(block, hyksim_heap::block_s{size, charged, caller});
    heap->used += charged;
    return block;
}

std::string
block_text (const hyksim_heap *heap, const hyksim_heap::block_s &b)
{
    return "block of " + std::to_string(b.size) + " bytes from " + hyksim::caller_text(b.caller) +
           " in heap " + heap->name.string;
}

// Reports each live heap and then the blocks still in it, so a leaked heap gives one line for
// itself and one for each block.
void
report_heaps (hyksim::leak_report *report)
{
    std::lock_guard<std::mutex> guard(heaps().lock);
    for (const hyksim_heap *heap : heaps().live) {
        report->add("heap", std::string(heap->name.string) + " of module " +
                                std::to_string(heap->module) + " not destroyed");
        for (const auto &entry : heap->blocks) {
            report->add("block", block_text(heap, entry.second));
        }
    }
}

// Frees the blocks before the record that lists them. The set holds dangling pointers until the
// clear, which does not follow them.
void
reclaim_heaps (void)
{
    std::lock_guard<std::mutex> guard(heaps().lock);
    for (hyksim_heap *heap : heaps().live) {
        for (const auto &entry : heap->blocks) {
            std::free(entry.first);
        }
        delete heap;
    }
    heaps().live.clear();
}

const hyksim::leak_reporter_registration registration({"heaps", report_heaps, reclaim_heaps});

}    // namespace

extern "C" {

// Adds up what allocate would charge, so that a heap created with this maximum holds all the
// described blocks at once. Three blocks of 20 bytes at alignment 16 and two of 1 byte at
// alignment 64 need 3 * 32 + 2 * 64 = 224.
HYK_ReturnStatus
hyk_HeapDetermineMaxSize (const hyk_HeapAllocationDescriptor *descriptors, uint32_t count,
                          uint64_t *maximum)
{
    if (maximum == nullptr || (descriptors == nullptr && count > 0)) {
        return HYK_BAD_PARAM;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        const hyk_HeapAllocationDescriptor &d = descriptors[i];
        uint64_t one = 0;
        // The division tests whether total + one * count would overflow without computing it; a
        // count of 0 skips it and adds nothing.
        if (!power_of_two(d.alignment) || !round_up(d.size, d.alignment, &one) ||
            (d.count != 0 && one > (UINT64_MAX - total) / d.count)) {
            return HYK_BAD_PARAM;
        }
        total += one * d.count;
    }
    *maximum = total;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_HeapCreate (const hyk_HeapCreateProps *props, hyk_HeapID *heap)
{
    return hyksim::fallible("hyk_HeapCreate", [&] {
        if (props == nullptr || heap == nullptr) {
            return HYK_BAD_PARAM;
        }
        if (props->maximum == 0 || props->initial > props->maximum) {
            _hyk_WarningMessage("hyk_HeapCreate: heap %.32s: maximum %llu (initial %llu) refused\n",
                                props->name.string,
                                static_cast<unsigned long long>(props->maximum),
                                static_cast<unsigned long long>(props->initial));
            return HYK_BAD_PARAM;
        }
        auto *h = new hyksim_heap{};
        h->name = props->name;
        // The caller's name may fill the whole array, and later code reads it as a C string.
        h->name.string[HYK_NAME_LEN - 1] = '\0';
        h->module = props->module;
        h->initial = props->initial;
        h->maximum = props->maximum;
        std::lock_guard<std::mutex> guard(heaps().lock);
        heaps().live.insert(h);
        *heap = reinterpret_cast<uintptr_t>(h);
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_HeapDestroy (hyk_HeapID id)
{
    hyksim_heap *heap = heap_of(id);
    std::unique_lock<std::mutex> guard(heaps().lock);
    if (heaps().live.count(heap) == 0) {
        return HYK_INVALID_HANDLE;
    }
    // A heap with live blocks stays alive and usable, and the caller gets HYK_BUSY. The lines are
    // built under the lock, since they read the blocks, but logged after it is released, so
    // logging never runs with the heaps locked.
    if (!heap->blocks.empty()) {
        std::vector<std::string> lines;
        for (const auto &entry : heap->blocks) {
            lines.push_back(block_text(heap, entry.second));
        }
        guard.unlock();
        for (const std::string &line : lines) {
            _hyk_WarningMessage("hyk_HeapDestroy: live %s\n", line.c_str());
        }
        return HYK_BUSY;
    }
    heaps().live.erase(heap);
    delete heap;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_HeapGetProperties (hyk_HeapID id, hyk_HeapProps *props)
{
    hyksim_heap *heap = heap_of(id);
    std::lock_guard<std::mutex> guard(heaps().lock);
    if (props == nullptr || heaps().live.count(heap) == 0) {
        return HYK_BAD_PARAM;
    }
    *props = {heap->name, heap->module,        heap->initial,
              heap->maximum, heap->used, heap->blocks.size()};
    return HYK_OK;
}

void *
hyk_HeapAlloc (hyk_HeapID heap, size_t size)
{
    // Read before the lambda, whose own return address would lie inside the call record's code.
    const void *caller = __builtin_return_address(0);
    return hyksim::fallible("hyk_HeapAlloc",
                            [&] { return allocate(heap, size, kMinAlignment, caller); });
}

void *
hyk_HeapAllocWithRA (hyk_HeapID heap, size_t size, void *caller)
{
    return hyksim::fallible("hyk_HeapAllocWithRA",
                            [&] { return allocate(heap, size, kMinAlignment, caller); });
}

void *
hyk_HeapAlign (hyk_HeapID heap, size_t size, size_t alignment)
{
    const void *caller = __builtin_return_address(0);
    return hyksim::fallible("hyk_HeapAlign",
                            [&] { return allocate(heap, size, alignment, caller); });
}

void *
hyk_HeapAlignWithRA (hyk_HeapID heap, size_t size, size_t alignment, void *caller)
{
    return hyksim::fallible("hyk_HeapAlignWithRA",
                            [&] { return allocate(heap, size, alignment, caller); });
}

void
hyk_HeapFree (hyk_HeapID id, void *block)
{
    hyksim_heap *heap = heap_of(id);
    // Null is accepted before the heap is looked up, so it is harmless even with an id that names
    // no heap.
    if (block == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(heaps().lock);
    if (heaps().live.count(heap) == 0) {
        hyksim::fatal("hyk_HeapFree(%#llx, %p): no such heap", static_cast<unsigned long long>(id),
                      block);
    }
    // Only the exact address that allocate returned is found here; a pointer into a block or a
    // block of another heap is fatal too.
    auto it = heap->blocks.find(block);
    if (it == heap->blocks.end()) {
        hyksim::fatal("hyk_HeapFree: %p is not a live block of heap %s (freed twice?)", block,
                      heap->name.string);
    }
    heap->used -= it->second.charged;
    heap->blocks.erase(it);
    std::free(block);
}

}    // extern "C"

namespace hyksim {

hyk_HeapID
container_heap (hyk_HeapID named)
{
    if (named != 0) {
        return named;
    }
    const hyk_ModuleID caller = current_module();
    std::lock_guard<std::mutex> guard(kernel().lock);
    for (const module_s &m : kernel().modules) {
        if (m.id == caller) {
            return m.heap;
        }
    }
    return 0;
}

void *
container_alloc (hyk_HeapID heap, size_t size, size_t alignment, const void *caller)
{
    // Goes straight to allocate, so container memory is charged and tracked but is not served
    // through the call record as a kernel call of its own.
    if (heap != 0) {
        return allocate(heap, size, alignment, caller);
    }
    void *block = nullptr;
    const size_t a = alignment < sizeof(void *) ? sizeof(void *) : alignment;
    return posix_memalign(&block, a, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

// The heap must be the one given to container_alloc: a block from heap 0 has no record in any
// heap, and hyk_HeapFree would treat it as fatal.
void
container_free (hyk_HeapID heap, void *block)
{
    if (heap != 0) {
        hyk_HeapFree(heap, block);
    } else {
        std::free(block);
    }
}

}    // namespace hyksim

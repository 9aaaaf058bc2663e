/*
 * Hands out address ranges of a named region in whole units, using a bitmap for the units in use
 * and a map from each block's first unit to its length. Addresses and sizes are turned into unit
 * numbers and counts, which go to the bitmap under the allocator's spin lock; traces are written
 * after that lock is released. free() gets only an address, so alloc() and reserve() must record
 * in the map exactly the units they took. The registry has a lock of its own, set up by the first
 * factory() call.
 */
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

#include "sdk/assert.hpp"
#include "sdk/lib/bitslots/bm_allocator.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

std::map<std::string, mem_allocator *> mem_allocator::mem_regions_;
pthread_spinlock_t mem_allocator::slock_;
bool mem_allocator::init_done = false;

namespace {

// Unlocks on every way out of a scope, such as the early return in free().
class spin_guard {
public:
    explicit spin_guard(pthread_spinlock_t &lock) : lock_(lock) { pthread_spin_lock(&lock_); }
    ~spin_guard() { pthread_spin_unlock(&lock_); }
    spin_guard(const spin_guard &) = delete;
    spin_guard &operator=(const spin_guard &) = delete;

private:
    pthread_spinlock_t &lock_;
};

}    // namespace

mem_allocator::mem_allocator(const std::string &region, uint64_t alloc_unit, uint64_t alignment,
                             sdk::platform::utils::mpartition *mpart)
    : region_(region)
{
    mem_base_ = mpart->start_addr(region.c_str());
    size_ = mpart->size(region.c_str());
    alloc_unit_ = alloc_unit;
    alignment_ = alignment;
    // alloc() returns 0 for failure, so no block may start at address 0.
    SDK_ASSERT(mem_base_ > 0);
    SDK_ASSERT(size_ != 0);
    // Zero must be ruled out here, because 0 & (0 - 1) is 0 and would pass the power-of-two check.
    SDK_ASSERT(alloc_unit_ != 0);
    // Sizes are rounded up to the unit with a mask.
    SDK_ASSERT((alloc_unit_ & (alloc_unit_ - 1)) == 0);
    SDK_ASSERT(alignment_ > 0);

    num_units_ = size_ / alloc_unit_;
    if (mem_base_ % alignment_) {
        // Unit 0 starts at the next aligned address; the units that would
        // reach past the region's end are dropped.
        uint64_t shift = alignment_ - mem_base_ % alignment_;
        // For a base 64 bytes past a 4096 boundary and 64-byte units, shift is 4032 and (4032 +
        // 63) / 64 drops 63 units.
        uint64_t dropped = (shift + alloc_unit_ - 1) / alloc_unit_;
        mem_base_ += shift;
        num_units_ = num_units_ > dropped ? num_units_ - dropped : 0;
    }
    SDK_ASSERT(num_units_ > 0);
    bmp_ = new BMAllocator(num_units_);
    pthread_spin_init(&lock_, PTHREAD_PROCESS_PRIVATE);
}

mem_allocator::~mem_allocator()
{
    delete bmp_;
    pthread_spin_destroy(&lock_);
}

mem_allocator *
mem_allocator::factory (const std::string &region, uint64_t alloc_unit, uint64_t alignment,
                        sdk::platform::utils::mpartition *mpart)
{
    if (!init_done) {
        pthread_spin_init(&slock_, PTHREAD_PROCESS_PRIVATE);
        init_done = true;
    }
    spin_guard guard(slock_);
    // operator[] adds a null slot for a new region, and the reference lets it be filled in place
    // under the lock.
    mem_allocator *&slot = mem_regions_[region];
    if (slot == nullptr) {
        slot = new mem_allocator(region, alloc_unit, alignment, mpart);
    }
    return slot;
}

mem_allocator *
mem_allocator::get_region (const std::string &region)
{
    // Until the first factory() call slock_ is not initialised and must not be taken.
    if (!init_done) {
        return nullptr;
    }
    spin_guard guard(slock_);
    auto it = mem_regions_.find(region);
    return it == mem_regions_.end() ? nullptr : it->second;
}

void
mem_allocator::destroy (const std::string &region)
{
    auto it = mem_regions_.find(region);
    if (it == mem_regions_.end()) {
        return;
    }
    mem_allocator *mem_region = it->second;
    SDK_ASSERT(mem_region);
    delete mem_region;
    mem_regions_.erase(it);
}

// All unit arithmetic is 64-bit: regions and requests may exceed 4 GiB.
uint64_t
mem_allocator::units_of (uint64_t size) const
{
    // With 64-byte units, 65 becomes (65 + 63) & ~63 = 128, that is 2 units; a size of 0 gives 0
    // units.
    return ((size + alloc_unit_ - 1) & ~(alloc_unit_ - 1)) / alloc_unit_;
}

uint64_t
mem_allocator::unit_of (uint64_t addr) const
{
    // An address below the base lands beyond the bitmap, where nothing is.
    return addr < mem_base_ ? UINT64_MAX : (addr - mem_base_) / alloc_unit_;
}

uint64_t
mem_allocator::alloc (uint64_t size, uint64_t align)
{
    SDK_ASSERT(align <= alignment_);
    uint64_t units = units_of(size);
    // The bitmap aligns unit numbers, not addresses, which works because unit 0 itself is aligned
    // to alignment_. With 64-byte units an align of 4096 becomes 64 units; an align of 64 under
    // 1024-byte units rounds up to 1.
    uint64_t align_units = align / alloc_unit_ + (align % alloc_unit_ ? 1 : 0);
    int64_t first;
    {
        spin_guard guard(lock_);
        first = bmp_->Alloc(units, align_units ? align_units : 1);
        if (first >= 0) {
            allocs_[static_cast<uint64_t>(first)] = units;
        }
    }
    if (first < 0) {
        SDK_TRACE_ERR("region %s: Invalid alloc_offset %ld", region_.c_str(), first);
        return 0;
    }
    uint64_t offset = static_cast<uint64_t>(first) * alloc_unit_;
    uint64_t addr = mem_base_ + offset;
    SDK_TRACE_DEBUG("region %s: allocated size: %lu offset: %lu addr: 0x%lx", region_.c_str(),
                    size, offset, addr);
    if (align) {
        SDK_ASSERT((addr & (align - 1)) == 0);
    }
    return addr;
}

int
mem_allocator::reserve (uint64_t addr, uint64_t size, uint64_t align)
{
    if (align) {
        SDK_ASSERT((addr & (align - 1)) == 0);
    }
    uint64_t first = unit_of(addr), units = units_of(size);
    bool taken;
    {
        spin_guard guard(lock_);
        int64_t got = bmp_->CheckAndReserve(first, units);
        taken = got >= 0 && static_cast<uint64_t>(got) == first;
        if (taken) {
            allocs_[first] = units;
        }
    }
    if (!taken) {
        SDK_TRACE_ERR("region %s: Failed to reserve mem at addr 0x%lx", region_.c_str(), addr);
        return -1;
    }
    SDK_TRACE_DEBUG("region %s: reserved size: %lu offset: %lu addr: 0x%lx", region_.c_str(),
                    size, first * alloc_unit_, addr);
    return 0;
}

void
mem_allocator::free (uint64_t addr)
{
    uint64_t first = unit_of(addr), units;
    {
        spin_guard guard(lock_);
        auto it = allocs_.find(first);
        if (it == allocs_.end()) {
            return;
        }
        // Copied before the erase, since the trace below needs the count after the map entry is
        // gone.
        units = it->second;
        bmp_->Free(first, units);
        allocs_.erase(it);
    }
    SDK_TRACE_DEBUG("region %s: freed size: %lu offset: %lu addr: 0x%lx", region_.c_str(),
                    units * alloc_unit_, first * alloc_unit_, addr);
}

bool
mem_allocator::is_available (uint64_t addr, uint64_t size)
{
    // The answer holds only while the lock does; a caller who wants the block must still check
    // what reserve() returns.
    spin_guard guard(lock_);
    return bmp_->IsFree(unit_of(addr), units_of(size));
}

}    // namespace sdk::lib

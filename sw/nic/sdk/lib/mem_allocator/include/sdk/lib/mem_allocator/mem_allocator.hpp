// Aligned blocks inside one named region of the memory partition, handed
// out in whole units; one allocator per region in a process-wide registry.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>

namespace sdk::platform::utils {
class mpartition;
}

namespace sdk::lib {

class BMAllocator;

class mem_allocator {
public:
    // The allocator of the region: built and registered on first use (the
    // unit a power of two, the alignment the largest any allocation may
    // ask for); later calls return it and ignore the other arguments.
    static mem_allocator *factory(const std::string &region, uint64_t alloc_unit,
                                  uint64_t alignment, sdk::platform::utils::mpartition *mpart);
    static mem_allocator *get_region(const std::string &region);
    // Only while no other thread uses the registry or that allocator.
    static void destroy(const std::string &region);

    // Chip address of a new block of at least size bytes, aligned to
    // align (0 for none); 0 when there is no room.
    uint64_t alloc(uint64_t size, uint64_t align = 0);
    uint64_t alloc_64B_aligned(uint64_t size) { return alloc(size, 64); }
    uint64_t alloc_4k_aligned(uint64_t size) { return alloc(size, 4096); }
    // Takes the block at addr again (after a restart): 0, or -1 when any
    // of its units is taken.
    int reserve(uint64_t addr, uint64_t size, uint64_t align = 0);
    int reserve_64B_aligned(uint64_t addr, uint64_t size) { return reserve(addr, size, 64); }
    int reserve_4K_aligned(uint64_t addr, uint64_t size) { return reserve(addr, size, 4096); }
    // Frees the block that starts exactly at addr; anything else is ignored.
    void free(uint64_t addr);
    bool is_available(uint64_t addr, uint64_t size);

private:
    mem_allocator(const std::string &region, uint64_t alloc_unit, uint64_t alignment,
                  sdk::platform::utils::mpartition *mpart);
    ~mem_allocator();
    uint64_t units_of(uint64_t size) const;
    uint64_t unit_of(uint64_t addr) const;

    uint64_t mem_base_;
    uint64_t size_;
    uint64_t num_units_;
    uint64_t alignment_;
    BMAllocator *bmp_;
    uint64_t alloc_unit_;
    std::map<uint64_t, uint64_t> allocs_;    // first unit -> units
    std::string region_;
    pthread_spinlock_t lock_;

    static std::map<std::string, mem_allocator *> mem_regions_;
    static pthread_spinlock_t slock_;
    static bool init_done;
};

}    // namespace sdk::lib

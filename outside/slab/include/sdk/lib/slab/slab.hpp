// A slab hands out elements of one size from blocks of a fixed number of
// elements, adding a block when every element is taken (when it may grow).
// Elements are aligned to 8 bytes; freed elements are used again first.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

class shmmgr;

class slab {
public:
    static constexpr uint32_t k_name_max = 32;

    // Null for an empty or overlong name, an element size or block count
    // of 0, or a shared-memory manager (this slab lives on the heap only).
    // The first block is made at once.
    static slab *factory(const char *name, uint32_t slab_id, uint32_t elem_sz,
                         uint32_t elems_per_block, bool thread_safe = false,
                         bool grow_on_demand = true, bool zero_on_alloc = false,
                         shmmgr *mmgr = nullptr);
    static void destroy(slab *s);

    // An element, zero-filled when the slab zeroes; null when every
    // element is taken and the slab may not grow (or the memory is short).
    // Not in the call log: it is the hot path the slab exists for.
    void *alloc(void);
    // SDK_RET_INVALID_ARG for a pointer that is not one of this slab's
    // elements, SDK_RET_DUPLICATE_FREE for an element that is free already.
    sdk_ret_t free(void *elem);

    const char *name(void) const { return name_; }
    uint32_t slab_id(void) const { return slab_id_; }
    uint32_t elem_sz(void) const { return elem_sz_; }
    uint32_t elems_per_block(void) const { return elems_per_block_; }
    uint32_t num_blocks(void) const;
    uint32_t num_in_use(void) const;
    uint64_t num_alloc_fails(void) const;

private:
    struct block_s {
        uint8_t *mem;
        std::vector<bool> in_use;
    };

    slab() = default;
    ~slab();
    bool add_block_(void);
    // The block and index of an element, or false when it is none.
    bool locate_(const void *elem, block_s **blk, uint32_t *idx);
    std::unique_lock<std::mutex> lock_(void) const;

    char name_[k_name_max] = {};
    uint32_t slab_id_ = 0;
    uint32_t elem_sz_ = 0;
    uint32_t stride_ = 0;    // elem_sz_ rounded up to the alignment
    uint32_t elems_per_block_ = 0;
    bool thread_safe_ = false;
    bool grow_on_demand_ = true;
    bool zero_on_alloc_ = false;

    mutable std::mutex mutex_;
    std::vector<block_s> blocks_;
    std::vector<void *> free_;    // free elements, the last freed on top
    uint32_t in_use_ = 0;
    uint64_t alloc_fails_ = 0;
};

}    // namespace sdk::lib

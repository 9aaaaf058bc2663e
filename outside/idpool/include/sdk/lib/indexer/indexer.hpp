// The id pool: ids 0 .. size - 1 handed out singly or as blocks of
// consecutive ids (interrupts), either lowest first or after the last id
// handed out, so that an id just freed is not handed out again at once (a
// host may still name a filter it deleted).
#pragma once

#include <cstdint>

#include "sdk/lib/indexer/id_pool.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// Every call but the factory and destroy is logged and can be failed
// through the call log under its name ("indexer::alloc", ...).
class indexer {
public:
    // thread_safe: calls may come from several threads; skip_zero: id 0 is
    // never handed out (the default: callers such as the receive filters
    // take 0 for "give me a new id"). Null for a size of 0.
    static indexer *factory(uint32_t size, bool thread_safe = true, bool skip_zero = true);
    static void destroy(indexer *indexer);

    // A run of block_size free ids: with lowest the lowest one, else the
    // lowest that starts after the last id handed out, wrapping to the
    // start. NO_RESOURCE when there is none.
    sdk_ret_t alloc(uint32_t *index, bool lowest = false, uint32_t block_size = 1);
    // Exactly [index, index + block_size); ENTRY_EXISTS when one is taken.
    sdk_ret_t alloc_withid(uint32_t index, uint32_t block_size = 1);
    // DUPLICATE_FREE, freeing nothing, when one of the ids is free.
    sdk_ret_t free(uint32_t index, uint32_t block_size = 1);

    bool is_index_allocated(uint32_t index) { return ids_.allocated(index); }
    uint32_t num_indices_allocated(void) { return ids_.in_use(); }
    uint32_t size(void) const { return ids_.size(); }

private:
    indexer(uint32_t size, bool thread_safe, bool skip_zero) :
        ids_(size, thread_safe, skip_zero) {}

    id_pool ids_;
};

}    // namespace sdk::lib

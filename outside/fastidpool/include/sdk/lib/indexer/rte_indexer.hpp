// The fast id pool: ids 0 .. size - 1 handed out lowest first, so that
// the ids a run gets are the same from run to run.
#pragma once

#include <cstdint>

#include "sdk/lib/indexer/id_pool.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// Every call but the factory and destroy is logged and can be failed
// through the call log under its name ("rte_indexer::alloc", ...).
class rte_indexer {
public:
    // thread_safe: calls may come from several threads; skip_zero: id 0 is
    // never handed out (the default, for callers that take 0 for "none").
    // Null for a size of 0.
    static rte_indexer *factory(uint32_t size, bool thread_safe = true, bool skip_zero = true);
    static void destroy(rte_indexer *indexer);

    // The lowest run of count free ids; NO_RESOURCE when there is none.
    sdk_ret_t alloc(uint32_t *index, uint32_t count = 1);
    // Exactly [index, index + count); ENTRY_EXISTS when one is taken.
    sdk_ret_t alloc_withid(uint32_t index, uint32_t count = 1);
    // DUPLICATE_FREE, freeing nothing, when one of the ids is free.
    sdk_ret_t free(uint32_t index, uint32_t count = 1);

    bool is_index_allocated(uint32_t index) { return ids_.allocated(index); }
    uint32_t num_indices_allocated(void) { return ids_.in_use(); }
    uint32_t size(void) const { return ids_.size(); }

private:
    rte_indexer(uint32_t size, bool thread_safe, bool skip_zero) :
        ids_(size, thread_safe, skip_zero) {}

    id_pool ids_;
};

}    // namespace sdk::lib

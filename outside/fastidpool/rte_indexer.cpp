/*
 * Wraps an id_pool so that alloc, alloc_withid and free pass through the call log, while the pool
 * does the checking and locking.
 */
#include "sdk/lib/indexer/rte_indexer.hpp"

#include <new>

namespace sdk::lib {

rte_indexer *
rte_indexer::factory (uint32_t size, bool thread_safe, bool skip_zero)
{
    // Null also comes back when memory for the object itself runs out.
    return size ? new (std::nothrow) rte_indexer(size, thread_safe, skip_zero) : nullptr;
}

void
rte_indexer::destroy (rte_indexer *indexer)
{
    delete indexer;
}

sdk_ret_t
rte_indexer::alloc (uint32_t *index, uint32_t count)
{
    // The first id is logged as 0 because none is chosen yet.
    return serve_pool_call("rte_indexer::alloc", size(), 0, count,
                           [&] { return ids_.alloc(index, count); });
}

sdk_ret_t
rte_indexer::alloc_withid (uint32_t index, uint32_t count)
{
    return serve_pool_call("rte_indexer::alloc_withid", size(), index, count,
                           [&] { return ids_.reserve(index, count); });
}

sdk_ret_t
rte_indexer::free (uint32_t index, uint32_t count)
{
    return serve_pool_call("rte_indexer::free", size(), index, count,
                           [&] { return ids_.free(index, count); });
}

}    // namespace sdk::lib

/*
 * Hands alloc, alloc_withid and free to ids_ through serve_pool_call, which gets the call's name,
 * the pool size, the first id and the count beside the closure that does the work.
 */
#include "sdk/lib/indexer/indexer.hpp"

#include <new>

namespace sdk::lib {

indexer *
indexer::factory (uint32_t size, bool thread_safe, bool skip_zero)
{
    return size ? new (std::nothrow) indexer(size, thread_safe, skip_zero) : nullptr;
}

void
indexer::destroy (indexer *indexer)
{
    delete indexer;
}

sdk_ret_t
indexer::alloc (uint32_t *index, bool lowest, uint32_t block_size)
{
    // The first id is given as 0 because none is chosen yet; ids_.alloc takes the opposite flag,
    // hence !lowest.
    return serve_pool_call("indexer::alloc", size(), 0, block_size,
                           [&] { return ids_.alloc(index, block_size, !lowest); });
}

sdk_ret_t
indexer::alloc_withid (uint32_t index, uint32_t block_size)
{
    return serve_pool_call("indexer::alloc_withid", size(), index, block_size,
                           [&] { return ids_.reserve(index, block_size); });
}

sdk_ret_t
indexer::free (uint32_t index, uint32_t block_size)
{
    return serve_pool_call("indexer::free", size(), index, block_size,
                           [&] { return ids_.free(index, block_size); });
}

}    // namespace sdk::lib

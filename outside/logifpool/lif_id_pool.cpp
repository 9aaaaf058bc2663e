/*
 * Tracks ids with one flag each and finds free blocks by linear search, first from the end of the
 * last block, then from id 1. It takes no lock, so callers must serialise their calls.
 */
#include "lif_id_pool.hpp"

namespace sdk::platform::utils {

lif_id_pool::lif_id_pool (uint32_t count) : taken_(count, false)
{
    if (count) {
        taken_[0] = true;
    }
}

bool
lif_id_pool::in_range (uint32_t first, uint32_t count) const
{
    // Subtracting avoids the overflow first + count could have: of 8 ids, first 6 with count 3
    // fails because 3 > 8 - 6.
    return count != 0 && first < size() && count <= size() - first;
}

bool
lif_id_pool::free (uint32_t first, uint32_t count) const
{
    for (uint32_t id = first; id < first + count; id++) {
        if (taken_[id]) {
            return false;
        }
    }
    return true;
}

uint32_t
lif_id_pool::find (uint32_t from, uint32_t to, uint32_t count) const
{
    // to limits where a block starts, not where it ends, so a wrapped search may return one
    // reaching past next_.
    for (uint32_t first = from; first < to && count <= size() - first; first++) {
        if (free(first, count)) {
            return first;
        }
    }
    // 0 can stand for "none" because id 0 is taken from construction.
    return 0;
}

void
lif_id_pool::take (uint32_t first, uint32_t count)
{
    for (uint32_t id = first; id < first + count; id++) {
        taken_[id] = true;
    }
}

sdk::sdk_ret_t
lif_id_pool::alloc (uint32_t count, uint32_t *first)
{
    if (first == nullptr || !in_range(1, count)) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    uint32_t found = find(next_, size(), count);
    if (found == 0) {
        found = find(1, next_, count);
    }
    if (found == 0) {
        return sdk::SDK_RET_NO_RESOURCE;
    }
    take(found, count);
    // May equal size(); the next search then goes straight to the lowest ids.
    next_ = found + count;
    *first = found;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
lif_id_pool::reserve (uint32_t first, uint32_t count)
{
    if (first == 0 || !in_range(first, count)) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    if (!free(first, count)) {
        return sdk::SDK_RET_ENTRY_EXISTS;
    }
    take(first, count);
    return sdk::SDK_RET_OK;
}

}    // namespace sdk::platform::utils

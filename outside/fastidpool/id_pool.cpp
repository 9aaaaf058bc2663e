/*
 * Hands out runs of consecutive ids from a bitmap, with a count of ids in use and a cursor just
 * after the last run handed out. Arguments are checked against constant fields before the lock is
 * taken; bitmap, count and cursor are then touched under it.
 */
#include "sdk/lib/indexer/id_pool.hpp"

namespace sdk::lib {

id_pool::id_pool(uint32_t size, bool thread_safe, bool skip_zero) :
    size_(size), lowest_(skip_zero ? 1 : 0), thread_safe_(thread_safe), bits_(size)
{
    if (skip_zero && size) {
        bits_.CheckAndReserve(0, 1);    // never counted, never freed
    }
}

// Without thread safety the returned lock owns nothing, so callers need no branch. They must keep
// it in a named variable, or it unlocks at once.
std::unique_lock<std::mutex>
id_pool::guard (void)
{
    return thread_safe_ ? std::unique_lock<std::mutex>(lock_) : std::unique_lock<std::mutex>();
}

sdk_ret_t
id_pool::alloc (uint32_t *first, uint32_t count, bool after_last)
{
    if (first == nullptr || !in_pool(lowest_, count)) {
        return SDK_RET_INVALID_ARG;
    }
    auto held = guard();
    int64_t got = -1;
    if (after_last && next_ > lowest_) {
        // The 64-bit position keeps at + count from wrapping. With size 8, next_ 6 and count 3, no
        // start fits and the search falls back to the whole pool.
        for (uint64_t at = next_; got < 0 && at + count <= size_; at++) {
            got = bits_.CheckAndReserve(at, count);
        }
    }
    if (got < 0) {
        got = bits_.Alloc(count);
    }
    if (got < 0) {
        return SDK_RET_NO_RESOURCE;
    }
    *first = static_cast<uint32_t>(got);
    in_use_ += count;
    next_ = (*first + count) % size_;
    return SDK_RET_OK;
}

sdk_ret_t
id_pool::reserve (uint32_t first, uint32_t count)
{
    if (!in_pool(first, count)) {
        return SDK_RET_INVALID_ARG;
    }
    auto held = guard();
    if (bits_.CheckAndReserve(first, count) < 0) {
        return SDK_RET_ENTRY_EXISTS;
    }
    in_use_ += count;
    return SDK_RET_OK;
}

sdk_ret_t
id_pool::free (uint32_t first, uint32_t count)
{
    if (!in_pool(first, count)) {
        return SDK_RET_INVALID_ARG;
    }
    auto held = guard();
    // The full range is checked before a bit changes, so a refusal leaves bitmap and count as they
    // were.
    for (uint32_t id = first; id < first + count; id++) {
        if (bits_.IsFree(id, 1)) {
            return SDK_RET_DUPLICATE_FREE;
        }
    }
    bits_.Free(first, count);
    in_use_ -= count;
    return SDK_RET_OK;
}

bool
id_pool::allocated (uint32_t id)
{
    auto held = guard();
    return id >= lowest_ && id < size_ && !bits_.IsFree(id, 1);
}

uint32_t
id_pool::in_use (void)
{
    auto held = guard();
    return in_use_;
}

}    // namespace sdk::lib

// A pool of ids 0 .. size - 1 over a bitmap of the bit-slot allocator:
// what the fast id pool (rte_indexer) and the id pool (indexer) share. It
// logs nothing; the pools log their own calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/bitslots/bm_allocator.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

class id_pool {
public:
    // thread_safe: every call takes the pool's lock. skip_zero: id 0 is
    // never handed out nor reserved, for callers that take 0 for "no id".
    id_pool(uint32_t size, bool thread_safe, bool skip_zero);

    // count consecutive free ids: the lowest run of the pool, or with
    // after_last the lowest run that starts after the last run handed out,
    // wrapping to the start. INVALID_ARG for a count of 0 or beyond the
    // pool, NO_RESOURCE when no run is free.
    sdk_ret_t alloc(uint32_t *first, uint32_t count, bool after_last = false);
    // Exactly [first, first + count): INVALID_ARG when it leaves the
    // pool's ids, ENTRY_EXISTS when one of them is taken.
    sdk_ret_t reserve(uint32_t first, uint32_t count);
    // INVALID_ARG when the range leaves the pool's ids, DUPLICATE_FREE
    // (nothing freed) when one of them is free.
    sdk_ret_t free(uint32_t first, uint32_t count);

    bool allocated(uint32_t id);
    uint32_t size(void) const { return size_; }
    uint32_t in_use(void);

private:
    // The range lies within the ids the pool hands out.
    bool in_pool(uint32_t first, uint32_t count) const
    {
        return count > 0 && first >= lowest_ && first < size_ && count <= size_ - first;
    }
    std::unique_lock<std::mutex> guard(void);

    const uint32_t size_;
    const uint32_t lowest_;    // 1 when id 0 is kept out
    const bool thread_safe_;
    std::mutex lock_;
    BMAllocator bits_;
    uint32_t in_use_ = 0;
    uint32_t next_ = 0;    // just after the last run handed out
};

// Serves one call of a pool through the call log (an injected failure's
// result, else the call's). The arguments' text is made only while calls
// are logged: ids are taken on every object's creation.
template <typename Call>
sdk_ret_t
serve_pool_call (const char *name, uint32_t size, uint32_t first, uint32_t count, Call &&call)
{
    char args[64] = "";
    if (callrecord::logging()) {
        snprintf(args, sizeof(args), "size=%u first=%u count=%u", size, first, count);
    }
    return callrecord::serve(name, args, call);
}

}    // namespace sdk::lib

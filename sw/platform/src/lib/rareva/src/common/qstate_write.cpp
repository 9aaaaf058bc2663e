/*
 * Writes queue state to memory and then invalidates the cached copy of the same range; a failed
 * write returns before the invalidate.
 */
#include "rareva/qstate_write.hpp"

#include <atomic>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"

sdk::sdk_ret_t
qstate_write (uint64_t addr, const void *data, uint32_t size, uint32_t action)
{
    if (sdk::lib::pal_mem_wr(addr, static_cast<const uint8_t *>(data), size, 0) !=
        sdk::lib::PAL_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    // Keeps the write ahead of the invalidate.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr, size, action);
}

// The pipeline client's interrupt blocks and the Ethernet LIFs' RSS state.
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/lib/indexer/indexer.hpp"

namespace {

constexpr uint16_t RSS_MAX_QUEUES = 128;
constexpr uint8_t RSS_INDIR_ENABLE = 0xFF;

}    // namespace

// Returns the base the allocator chose, or -12 when there is no allocator or it cannot serve the
// request, so callers test for a negative result.
int
PdClient::intr_alloc (uint32_t count)
{
    uint32_t base = 0;
    if (intr_allocator == nullptr ||
        intr_allocator->alloc(&base, false, count) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("[{}:{}] Failed to allocate interrupts", __func__, __LINE__);
        return -12;
    }
    NIC_LOG_DEBUG("[{}:{}] base {} count {}", __func__, __LINE__, base, count);
    return int(base);
}

// Takes the range the caller names instead of one the allocator picks. Success is 0, not the base,
// and failure is -1.
int
PdClient::intr_reserve (uint32_t base, uint32_t count)
{
    if (intr_allocator == nullptr ||
        intr_allocator->alloc_withid(base, count) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("[{}:{}] Failed to reserve interrupts", __func__, __LINE__);
        return -1;
    }
    NIC_LOG_DEBUG("[{}:{}] reserved: base {} count {}", __func__, __LINE__, base, count);
    return 0;
}

// Writes the indirection entries first and the hash type and key after them. A failure returns the
// code of the failed step and leaves the entries already written in place.
int
PdClient::eth_program_rss (uint32_t hw_lif_id, uint16_t rss_type, const uint8_t *key,
                           const uint8_t *indir, uint16_t num_queues)
{
    // A queue count of 127 passes and 128 is refused.
    if (hw_lif_id >= PD_CLIENT_NUM_LIFS || num_queues >= RSS_MAX_QUEUES) {
        NIC_LOG_ERR("RSS Programming refused hw-lif-id : {}, queues : {}", hw_lif_id,
                    num_queues);
        return sdk::SDK_RET_INVALID_ARG;
    }
    NIC_LOG_DEBUG("RSS Programming indirection table hw-lif-id {} start", hw_lif_id);
    // Without queues indir is not read and the table keeps its contents, but the parameters below
    // are still written. Otherwise indir must hold PD_CLIENT_RSS_INDIR_ENTRIES bytes.
    if (num_queues > 0) {
        for (uint32_t i = 0; i < PD_CLIENT_RSS_INDIR_ENTRIES; i++) {
            int ret = p4plus_rxdma_rss_indir_update(hw_lif_id, uint8_t(i), RSS_INDIR_ENABLE,
                                                    indir[i]);
            if (ret != 0) {
                NIC_LOG_ERR("RSS Programming indir failed error : {}hw-lif-id : {}, index : {}, "
                            "rss_indir : {}",
                            ret, hw_lif_id, i, indir[i]);
                return ret;
            }
        }
    }
    // rss_type is narrowed to eight bits: 0x0103 would be written as 0x03.
    int ret = p4plus_rxdma_rss_params_update(hw_lif_id, uint8_t(rss_type), key, false);
    if (ret != 0) {
        NIC_LOG_ERR("RSS Programming failed error : {} hw-lif-id : {}, rss_type : {}", ret,
                    hw_lif_id, rss_type);
        return ret;
    }
    NIC_LOG_DEBUG("RSS Programming indirection table hw-lif-id {} end", hw_lif_id);
    return 0;
}

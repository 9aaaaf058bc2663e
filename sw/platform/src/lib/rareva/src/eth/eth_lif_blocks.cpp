// The card-memory blocks a LIF owns (statistics, time stamps, configuration
// and status) and its queue types.
#include <cmath>
#include <cstring>

#include "eth_lif_mac.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

// log2 of a queue count, truncated: a count that is not a power of two
// gives the next lower one, and 0 (no such queues) gives 0 like 1.
uint32_t
entries_of (uint32_t count)
{
    // The cut drops the fraction of the logarithm: 16 queues give 4, while 6 queues give 2.58 and
    // so 2. The test for more than one queue keeps 0 away from log2, where it has no finite
    // result.
    return count > 1 ? static_cast<uint32_t>(std::log2(double(count))) : 0;
}

// A zero address is what the callers get when the region had no room, so it becomes a null pointer
// here and one null test covers both a failed allocation and a failed mapping.
uint8_t *
map_block (uint64_t addr, uint32_t size)
{
    return addr ? static_cast<uint8_t *>(sdk::lib::pal_mem_map(addr, size, 0)) : nullptr;
}

}    // namespace

// The row position is the queue type number, so the rows must stay in type order. HwInit hands the
// result to the queue-state programming, which means this has to run before the first LIF_INIT.
void
EthLif::QinfoInit (void)
{
    struct qtype_row {
        uint32_t size;
        uint32_t count;
    };
    const qtype_row rows[sdk::platform::LIF_NUM_QTYPES] = {
        {1, spec->rxq_count},
        {2, spec->txq_count},
        {2, spec->adminq_count + spec->rdma_adminq_count},
        {4, spec->rdma_sq_count},
        {4, spec->rdma_rq_count},
        {1, spec->rdma_cq_count},
        {1, spec->rdma_eq_count},
        {2, 8},    // notify, EDMA, admin request and response
    };
    // Each entry is reset before it is filled, so no field of an earlier setup survives. The last
    // row's 8 queues give 3 entries, as log2.
    for (uint32_t t = 0; t < sdk::platform::LIF_NUM_QTYPES; t++) {
        qinfo[t] = {};
        qinfo[t].type = t;
        qinfo[t].size = rows[t].size;
        qinfo[t].entries = entries_of(rows[t].count);
    }
    // program_qstate receives both qinfo and hal_lif_info, so the two copies of the queue table
    // must agree.
    memcpy(hal_lif_info.queue_info, qinfo, sizeof(qinfo));
}

void
EthLif::LifStatsInit (bool clear)
{
    uint64_t start = pd->mp_->start_addr("lif_stats");
    if (start == 0 || start == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        NIC_LOG_ERR("{}: Failed to locate stats region", Name());
        SDK_ASSERT(start != 0 && start != sdk::platform::utils::INVALID_MEM_ADDRESS);
    }
    // The region is an array of equal blocks indexed by LIF id: LIF 3 begins 3 * ETHLIF_STATS_SIZE
    // bytes after the start.
    lif_stats_addr = start + res->lif_id * ETHLIF_STATS_SIZE;
    NIC_LOG_INFO("{}: lif_stats_addr: {:#x}", Name(), lif_stats_addr);
    if (clear) {
        LifStatsClear();
    }
}

void
EthLif::LifStatsClear (void)
{
    if (lif_stats_addr == 0) {
        return;
    }
    // Memory is zeroed first and the caches are invalidated afterwards. In the other order a cache
    // could pick up the old counters again before they are overwritten.
    sdk::lib::pal_memset(lif_stats_addr, 0, ETHLIF_STATS_SIZE, 0);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(lif_stats_addr, ETHLIF_STATS_SIZE,
                                                  sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    sdk::asic::pd::asicpd_p4_invalidate_cache(lif_stats_addr, ETHLIF_STATS_SIZE,
                                              P4PD_TABLE_CACHE_INGRESS);
    sdk::asic::pd::asicpd_p4_invalidate_cache(lif_stats_addr, ETHLIF_STATS_SIZE,
                                              P4PD_TABLE_CACHE_EGRESS);
}

void
EthLif::LifHwstampInit (void)
{
    lif_hwstamp_addr = 0;
}

void
EthLif::LifHwstampClear (void)
{
    // Zero stands for no time stamp block, which is the state LifHwstampInit leaves, so CmdInit
    // can call this for every LIF.
    if (lif_hwstamp_addr != 0) {
        sdk::lib::pal_memset(lif_hwstamp_addr, 0, ETHLIF_HWSTAMP_SIZE, 0);
    }
}

void
EthLif::LifConfigStatusMem (bool clear)
{
    lif_config_addr = rareva_region->alloc_64B_aligned(ETHLIF_CONFIG_SIZE);
    lif_pstate->host_lif_config_addr = 0;
    lif_config = map_block(lif_config_addr, ETHLIF_CONFIG_SIZE);
    if (lif_config == nullptr) {
        NIC_LOG_ERR("{}: Failed to map lif config!", Name());
        SDK_ASSERT(this->lif_config);
    }
    if (clear) {
        memset(lif_config, 0, ETHLIF_CONFIG_SIZE);
    }
    NIC_LOG_INFO("{}: lif_config_addr {:#x}", Name(), lif_config_addr);

    lif_status_addr = rareva_region->alloc_64B_aligned(ETHLIF_STATUS_SIZE);
    lif_status = map_block(lif_status_addr, ETHLIF_STATUS_SIZE);
    if (lif_status == nullptr) {
        NIC_LOG_ERR("{}: Failed to map lif status!", Name());
        SDK_ASSERT(this->lif_status);
    }
    if (clear) {
        memset(lif_status, 0, ETHLIF_STATUS_SIZE);
        lif_pstate->host_lif_status_addr = 0;
    }
    NIC_LOG_INFO("{}: lif_status_addr {:#x}", Name(), lif_status_addr);
}

// Needs the mapping made by LifConfigStatusMem and must follow it, since a clear there would wipe
// the MAC and VLAN written here.
void
EthLif::LifConfigInit (void)
{
    uint8_t *mac = lif_config + ETHLIF_CONFIG_MAC_OFFSET;
    mac_to_bytes(spec->vf ? dev->GetVFMac() : spec->mac_addr, mac);
    memcpy(hal_lif_info.mac, mac, sizeof(hal_lif_info.mac));
    if (!spec->vf) {
        return;
    }
    uint16_t vlan = dev->GetVFVlan();
    memcpy(lif_config + ETHLIF_CONFIG_VLAN_OFFSET, &vlan, sizeof(vlan));
    // A rate of 0 leaves tx_limit as it was. The rate is widened to 64 bits before the shift so
    // that high bits are not lost.
    if (uint32_t rate = dev->GetVFMaxRate()) {
        hal_lif_info.tx_limit = uint64_t(rate) << ETHLIF_TX_RATE_SHIFT;
    }
}

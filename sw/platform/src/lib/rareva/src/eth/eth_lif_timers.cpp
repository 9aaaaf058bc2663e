// A LIF's timers: the statistics copy into host memory and the transmit
// scheduler's evaluation of the RDMA receive queues.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "edmaq/edmaq.hpp"
#include "rareva/eth_lif.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace {

constexpr uint64_t HOST_ADDR_BIT = 1ull << 63;
constexpr uint32_t SCHED_EVAL_BUF_SIZE = 1024;
constexpr uint32_t SCHED_TABLE_ENTRY_BYTES = 1024;
constexpr uint8_t RDMA_RQ_QTYPE = 4;
constexpr uint8_t DB_UPD_EVAL = 1;
constexpr uint32_t DB_QID_SHIFT = 24;

}    // namespace

void
EthLif::StatsUpdate (struct ev_loop *, ev_timer *w, int)
{
    EthLif *lif = static_cast<EthLif *>(w->data);
    uint64_t host_addr = lif->lif_pstate->host_lif_stats_addr;
    if (lif->lif_stats_addr == 0 || host_addr == 0 || lif->edmaq == nullptr) {
        return;
    }
    if (lif->spec->host_dev) {
        host_addr |= HOST_ADDR_BIT;
    }
    // Nothing waits for the copy: the next one follows in 100 ms.
    lif->edmaq->copy_async(lif->lif_stats_addr, host_addr, ETHLIF_STATS_SIZE, nullptr, nullptr);
}

void
EthLif::SchedBulkEvalHandler (struct ev_loop *, ev_timer *w, int)
{
    EthLif *lif = static_cast<EthLif *>(w->data);
    const sdk::platform::lif_info_s &info = lif->hal_lif_info;
    uint32_t coses = info.tx_sched_num_coses;
    if (coses == 0) {
        return;
    }
    // The bitmap of one class of service holds a bit per RDMA receive queue.
    uint32_t queues = std::min(lif->spec->rdma_rq_count, SCHED_EVAL_BUF_SIZE * 8);
    uint64_t step = uint64_t(info.tx_sched_num_table_entries / coses) * SCHED_TABLE_ENTRY_BYTES;
    uint64_t addr = info.tx_sched_bulk_eval_start_addr;
    uint8_t bitmap[SCHED_EVAL_BUF_SIZE];
    memset(bitmap, 0, sizeof(bitmap));
    for (uint32_t c = 0; c < coses; c++, addr += step) {
        sdk::asic::asic_mem_read(addr, bitmap, queues / 8);
        for (uint32_t j = 0; j < queues; j++) {
            if ((bitmap[j / 8] >> (j % 8)) & 1) {
                sdk::asic::pd::asic_db_addr_s db = {uint16_t(lif->res->lif_id), DB_UPD_EVAL,
                                                    RDMA_RQ_QTYPE};
                std::atomic_thread_fence(std::memory_order_seq_cst);
                sdk::asic::pd::asic_ring_db(&db, uint64_t(j) << DB_QID_SHIFT);
            }
        }
    }
}

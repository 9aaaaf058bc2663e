// The driver's receive, transmit and admin queues stopped and cleared in
// their queue states, and the offload features carried into the receive
// queues.
#include <atomic>
#include <iterator>

#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

constexpr uint8_t DB_UPD_CLEAR = 2;
constexpr uint32_t DB_QID_SHIFT = 24;
// Four bytes in a receive queue's state that hold its completion buffer as a big-endian count of
// COMP_BUF_UNIT blocks, with zero for none.
constexpr uint32_t RX_COMP_BUF_OFFSET = 16;
constexpr uint32_t COMP_BUF_UNIT = 64;
constexpr uint32_t RX_FEATURES_OFFSET = 29;
constexpr uint8_t RX_FEATURES_GENEVE = 0x80;
// Covers bits 17 to 19; any one of them is enough to turn the feature on.
constexpr uint64_t GENEVE_FEATURES = 0xE0000;

// The bytes a reset clears in one queue type's state: {offset, value}.
struct qstate_byte {
    uint32_t offset;
    uint8_t value;
};

struct reset_row {
    uint32_t qtype;
    const char *label;
    uint32_t invalidate_size;
    uint32_t cache_action;
    qstate_byte bytes[3];
};

// Indexed directly by queue type, so each row's position must equal its qtype and match the order
// of counts in ResetQueues.
constexpr reset_row reset_rows[] = {
    {0, "RX", 64, sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL, {{0, 0}, {5, 0x10}, {20, 0}}},
    {1, "TX", 64, sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA, {{0, 0}, {5, 0x10}, {20, 0}}},
    {2, "ADMIN", 128, sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA, {{0, 0}, {5, 0x10}, {17, 0}}},
};

uint32_t
big_endian32 (uint32_t v)
{
    // Swaps unconditionally, which suits a little-endian processor reading a big-endian field.
    return __builtin_bswap32(v);
}

}    // namespace

// Handles the LIF's queues of one type in order and stops at the first without a valid state
// address. Queues before it stay reset, so an error can leave the work half done.
status_code_t
EthLif::ResetQueues (uint32_t qtype)
{
    // Guards the lookups in both reset_rows and counts, which have three entries each.
    if (qtype >= std::size(reset_rows)) {
        NIC_LOG_ERR("{}: Reset queue is not supported for type {}", Name(), qtype);
        return VORTA_RC_ERROR;
    }
    const reset_row &row = reset_rows[qtype];
    const uint32_t counts[] = {spec->rxq_count, spec->txq_count, spec->adminq_count};
    for (uint32_t qid = 0; qid < counts[qtype]; qid++) {
        int64_t addr = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), row.qtype, qid);
        if (!sdk::platform::utils::lif_qstate_addr_valid(addr)) {
            NIC_LOG_ERR("{}: Failed to get qstate address for {} qid {}", Name(), row.label, qid);
            return VORTA_RC_ERROR;
        }
        const uint64_t base = uint64_t(addr);
        // The same condition under which EthQInit gives a receive queue its buffer.
        if (qtype == 0 && spec->host_dev && eth_dcache_region != nullptr) {
            uint32_t index = 0;
            sdk::asic::asic_mem_read(base + RX_COMP_BUF_OFFSET, reinterpret_cast<uint8_t *>(&index),
                                     sizeof(index));
            const uint64_t comp_buf = uint64_t(big_endian32(index)) * COMP_BUF_UNIT;
            if (comp_buf != 0) {
                NIC_LOG_DEBUG("{}: Freeing comp_buf_base: {:#x} for RX qid: {}", Name(), comp_buf,
                              qid);
                eth_dcache_region->free(comp_buf);
            }
        }
        if (qtype == 0) {
            // Clearing the index after the free keeps a second reset from freeing the block again,
            // and makes the next initialization allocate a new one.
            uint8_t zero[4] = {};
            sdk::asic::asic_mem_write(base + RX_COMP_BUF_OFFSET, zero, sizeof(zero));
        }
        for (const qstate_byte &b : row.bytes) {
            uint8_t value = b.value;
            // Written byte by byte so that the rest of the state is kept.
            sdk::asic::asic_mem_write(base + b.offset, &value, 1);
        }
        // The cleared bytes must reach memory before the invalidation, or the cache could be
        // refilled with old ones. The second fence keeps the doorbell behind the invalidation.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        sdk::asic::pd::asicpd_p4plus_invalidate_cache(base, row.invalidate_size, row.cache_action);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        sdk::asic::pd::asic_db_addr_s db = {uint16_t(res->lif_id), DB_UPD_CLEAR,
                                            uint8_t(row.qtype)};
        // The queue id goes above the low 24 bits, which stay zero: queue 3 rings with 0x3000000.
        sdk::asic::pd::asic_ring_db(&db, uint64_t(qid) << DB_QID_SHIFT);
    }
    return VORTA_RC_SUCCESS;
}

// Applies the LIF's current features to receive queues that may already be running, without
// initializing them again.
status_code_t
EthLif::UpdateQFeatures (void)
{
    const bool geneve = (lif_pstate->features & GENEVE_FEATURES) != 0;
    for (uint32_t qid = 0; qid < spec->rxq_count; qid++) {
        int64_t addr = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), 0, qid);
        if (!sdk::platform::utils::lif_qstate_addr_valid(addr)) {
            NIC_LOG_ERR("{}: Failed to get qstate address for RX qid {}", Name(), qid);
            return VORTA_RC_ERROR;
        }
        const uint64_t at = uint64_t(addr) + RX_FEATURES_OFFSET;
        uint8_t byte = 0;
        sdk::asic::asic_mem_read(at, &byte, 1);
        // Changes one bit and keeps the other seven: 0x05 becomes 0x85 when the feature is on, and
        // 0x85 goes back to 0x05 when it is off.
        byte = geneve ? uint8_t(byte | RX_FEATURES_GENEVE) : uint8_t(byte & ~RX_FEATURES_GENEVE);
        sdk::asic::asic_mem_write(at, &byte, 1);
        // The new byte must be in memory before the cached state is dropped, or the old value
        // could be loaded again.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        sdk::asic::pd::asicpd_p4plus_invalidate_cache(uint64_t(addr), 64,
                                                      sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL);
    }
    return VORTA_RC_SUCCESS;
}

// The checks of KYV_CMD_VF_INIT: the command, its VF configuration and the
// parameter blob against the LIF's limits, in order, the first failure
// answered with its own line. Nothing is written before they all pass.
#include "common/host_addr.hpp"
#include "kyv_vf_init.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"

namespace {

// Decides whether a VF's requested setup can be accepted. The order is part of the logic: the
// queue and interrupt counts are bounded first, the blob offsets are then checked using those
// counts, and only after that are the RSS block and queue records read from the blob. A failure
// logs a line and returns at once, with ENOSUPP or EINVAL depending on the check. The result is
// the return code alone; no LIF state is changed here.
constexpr uint32_t INTR_TYPE_MSIX = 3;
constexpr uint8_t CFG_VERSION = 1;
constexpr uint8_t HASH_TOEPLITZ = 1, HASH_CRC32 = 2;
constexpr uint8_t RSS_KEY_MIN = 40;
constexpr uint32_t RSS_INDIR_MAX = 128;
constexpr uint16_t MTU_MIN = 576, MTU_MAX = 9216;
constexpr uint32_t TX_STATS_PER_Q = 80, RX_STATS_PER_Q = 64, STATUS_MIN = 76;
constexpr uint16_t RING_MIN = 256;
constexpr uint16_t RX_BUF_MIN = 128;

constexpr bool
pow2 (uint32_t v)
{
    // Subtracting 1 flips the lowest set bit and those below it, so the AND is zero only for a
    // single set bit: 256 & 255 is 0, 300 & 299 is not. Zero is excluded by hand because it would
    // pass the AND.
    return v != 0 && (v & (v - 1)) == 0;
}

bool
indir_size_ok (uint32_t size)
{
    // The lower bound also keeps the modulo from dividing by zero. Sizes 1, 2, 4 and so on up to
    // 128 pass; 3 fails because 128 % 3 is 2. kyv_program_rss_indir_table asserts the same
    // divisibility.
    return size >= 1 && size <= RSS_INDIR_MAX && RSS_INDIR_MAX % size == 0;
}

}    // namespace

status_code_t
KyvLif::ValidateVFState (const void *cmd, const void *cfg_data, const uint8_t *params,
                         uint32_t params_size)
{
    const kyv_vf_init_cmd c = kyv_vf_init_cmd::from(cmd);
    const kyv_vf_cfg cfg = kyv_vf_cfg::from(cfg_data);
    if (c.intr_type != INTR_TYPE_MSIX) {
        NIC_LOG_ERR("{}: only MSIX intr type is supported, request intr type: {}", Name(),
                    c.intr_type);
        return VORTA_RC_ENOSUPP;
    }
    if (c.version != CFG_VERSION) {
        NIC_LOG_ERR("{}: Not supported vf config version: {}", Name(), c.version);
        return VORTA_RC_ENOSUPP;
    }
    // The counts come from the host and are multiplied and used as loop limits below, so they are
    // bounded first. An interrupt count of 0 passes here but is refused at the first Tx queue,
    // whose interrupt index cannot be below 0.
    if (cfg.num_txq < 1 || cfg.num_txq > spec->txq_count || cfg.num_rxq < 1 ||
        cfg.num_rxq > spec->rxq_count || cfg.num_intrs > spec->intr_count) {
        NIC_LOG_ERR("{}: Invalid config parameter: num_txq: {} num_rxq: {} num_intrs: {}", Name(),
                    cfg.num_txq, cfg.num_rxq, cfg.num_intrs);
        return VORTA_RC_EINVAL;
    }
    // The sections must lie in the order RSS, Tx, Rx, interrupts, without overlap, and the last
    // must end inside the blob; gaps are allowed. The sums are 64-bit so they cannot wrap. With
    // rss_offset 0, 2 Tx queues, 2 Rx queues and 3 interrupts, the lowest offsets are 176, 256 and
    // 368, and the blob needs 392 bytes. Every record read below relies on this.
    if (uint64_t(c.txq_offset) < uint64_t(c.rss_offset) + KYV_RSS_BLOCK_SIZE ||
        c.rxq_offset < uint64_t(c.txq_offset) + KYV_TXQ_REC_SIZE * uint64_t(cfg.num_txq) ||
        c.intr_offset < uint64_t(c.rxq_offset) + KYV_RXQ_REC_SIZE * uint64_t(cfg.num_rxq) ||
        uint64_t(c.intr_offset) + KYV_INTR_REC_SIZE * uint64_t(cfg.num_intrs) > params_size) {
        NIC_LOG_ERR("{}: Invalid paramater offset: rss offset {}, txq offset: {}, rxq offset: {}, "
                    "intr offset: {}.",
                    Name(), c.rss_offset, c.txq_offset, c.rxq_offset, c.intr_offset);
        return VORTA_RC_EINVAL;
    }
    const uint8_t *rss_block = params + c.rss_offset;
    const kyv_rss_block rss = kyv_rss_block::from(rss_block);
    // With a single Rx queue or no hash types, the key size, table size and hash function are not
    // looked at. The table's entries are still checked at the end.
    if (cfg.num_rxq > 1 && rss.hash_types != 0) {
        if (rss.key_size < RSS_KEY_MIN || !indir_size_ok(rss.indir_size)) {
            NIC_LOG_ERR("{}: Invalid rss hash key size {} or invalid rss indir table size {}",
                        Name(), rss.key_size, rss.indir_size);
            return VORTA_RC_EINVAL;
        }
        if (rss.hash_func != HASH_TOEPLITZ) {
            NIC_LOG_ERR("{}: Non supported hash function: {}", Name(),
                        rss.hash_func == HASH_CRC32 ? "CRC32" : "Unknown");
            return VORTA_RC_EINVAL;
        }
    }
    if (cfg.mtu < MTU_MIN || cfg.mtu > MTU_MAX) {
        NIC_LOG_ERR("{}: Not supported MTU size: {}", Name(), cfg.mtu);
        return VORTA_RC_ENOSUPP;
    }
    // The statistics buffer must hold a record for every queue: 2 Tx and 2 Rx queues need 160 +
    // 128 = 288 bytes.
    if (c.stats_addr == 0 || c.status_addr == 0 ||
        c.stats_size < TX_STATS_PER_Q * cfg.num_txq + RX_STATS_PER_Q * cfg.num_rxq ||
        c.status_size < STATUS_MIN) {
        NIC_LOG_ERR("{}: Invalid buffer info for queue stats {} and status {}", Name(),
                    c.stats_addr, c.status_addr);
        return VORTA_RC_EINVAL;
    }
    for (uint32_t q = 0; q < cfg.num_txq; q++) {
        const kyv_txq_rec t = kyv_txq_rec::from(params + c.txq_offset + KYV_TXQ_REC_SIZE * q);
        if (t.ring_size < RING_MIN) {
            NIC_LOG_ERR("{}: the tx ring size must be larger or equal to {}", Name(), RING_MIN);
            return VORTA_RC_ENOSUPP;
        }
        // Indexes must lie inside the ring, and the completion index is held to the Tx ring's size
        // too. A size of 300 passes the minimum but fails here as it is not a power of two.
        if (t.ring_base == 0 || t.comp_ring_base == 0 || !pow2(t.ring_size) ||
            t.pindex >= t.ring_size || t.cindex >= t.ring_size || t.comp_pindex >= t.ring_size ||
            t.intr_index >= cfg.num_intrs) {
            NIC_LOG_ERR("{}: invalid txq parameters passed for queue {}.", Name(), q);
            return VORTA_RC_EINVAL;
        }
        if (!host_addr_fits(t.ring_base) || !host_addr_fits(t.comp_ring_base)) {
            NIC_LOG_ERR("{}: unsupported host address,more than 52 bits", Name());
            return VORTA_RC_ENOSUPP;
        }
    }
    for (uint32_t q = 0; q < cfg.num_rxq; q++) {
        const kyv_rxq_rec r = kyv_rxq_rec::from(params + c.rxq_offset + KYV_RXQ_REC_SIZE * q);
        const bool ring2 = r.ring2_size != 0;
        if (r.ring1_size < RING_MIN) {
            NIC_LOG_ERR("{}: the rx ring size must be larger or equal to {}", Name(), RING_MIN);
            return VORTA_RC_ENOSUPP;
        }
        // Ring 2 needs a base address even when its size is 0, although its size, index and buffer
        // length checks are then skipped.
        if (r.ring1_base == 0 || r.ring2_base == 0 || r.comp_ring_base == 0) {
            NIC_LOG_ERR("{}: invalid ring base address for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
        if (!host_addr_fits(r.ring1_base) || !host_addr_fits(r.ring2_base) ||
            !host_addr_fits(r.comp_ring_base)) {
            NIC_LOG_ERR("{}: unsupported host address, more than 52 bits", Name());
            return VORTA_RC_ENOSUPP;
        }
        if (!pow2(r.ring1_size) || (ring2 && !pow2(r.ring2_size))) {
            NIC_LOG_ERR("{}: rx ring size is not power of 2 for rx queue {}", Name(), q);
            return VORTA_RC_ENOSUPP;
        }
        if (r.ring1_pindex >= r.ring1_size || r.ring1_cindex >= r.ring1_size) {
            NIC_LOG_ERR("{}: invalid ring1 prod/cons index for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
        if (ring2 && (r.ring2_pindex >= r.ring2_size || r.ring2_cindex >= r.ring2_size)) {
            NIC_LOG_ERR("{}: invalid ring2 prod/cons index for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
        // Rx completions for both rings share one completion ring, so the limit is the sum of the
        // sizes: two rings of 256 allow indexes up to 511. With ring 2 unused the limit is ring
        // 1's size.
        if (r.comp_pindex >= uint32_t(r.ring1_size) + r.ring2_size) {
            NIC_LOG_ERR("{}: invalid rx completion index for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
        if (r.intr_index >= cfg.num_intrs) {
            NIC_LOG_ERR("{}: invalid rx interrupt index for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
        if (r.type0_len < RX_BUF_MIN || (ring2 && r.ring2_type1_len == 0)) {
            NIC_LOG_ERR("{}: invalid rx buffer size for rx queue {}", Name(), q);
            return VORTA_RC_EINVAL;
        }
    }
    // The table has 128 entries, whatever size the block claims.
    const uint8_t *indir = rss_block + KYV_RSS_INDIR_OFFSET;
    // The cap matters when the size check above was skipped, since the 8-bit size can then claim
    // up to 255 entries. The block ends after 48 + 128 = 176 bytes. An entry must name a
    // configured queue, so with 2 Rx queues only 0 and 1 pass.
    for (uint32_t i = 0; i < rss.indir_size && i < RSS_INDIR_MAX; i++) {
        if (indir[i] >= cfg.num_rxq) {
            NIC_LOG_ERR("{}: invalid indir table entry {}", Name(), i);
            return VORTA_RC_EINVAL;
        }
    }
    return VORTA_RC_SUCCESS;
}

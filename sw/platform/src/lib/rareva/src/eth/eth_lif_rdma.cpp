// The RDMA queue commands: resetting a LIF's RDMA queues and writing the
// first control block of its RDMA event, completion and admin queues into
// their queue states. A control block is built as a little-endian image and
// stored byte-reversed per 64-byte half, as the RDMA programs read it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "eth_qstate.hpp"
#include "irq/intr.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/rdmamgr/rdmamgr.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using namespace ethq;

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;

// Each create command takes one path: decode_rdma copies the request, RdmaAddrValid checks the
// ring address, the handler fills a zeroed block, reverse_halves turns it, and the result goes to
// the state address the LIF manager gives for the queue. The write comes last, so a bad address,
// an unresolved program or a missing state leaves the queue state as it was. The reset command
// works from a table instead, clearing queue kind after queue kind and then the LIF's key table.
// The handlers keep nothing between commands; what ties them together is the queue state in card
// memory, where an admin queue's block holds the address of its completion queue's state.
constexpr uint32_t CB_HALF = 64;
constexpr uint32_t AQCB_SIZE = 128;
constexpr uint32_t KEY_ENTRY_SIZE = 64;
constexpr uint32_t FIELD5_MASK = 0x1F;
constexpr uint32_t FIELD24_MASK = 0xFFFFFF;

enum rdma_qtype : uint8_t {
    RDMA_QTYPE_ADMIN = 2,
    RDMA_QTYPE_SQ = 3,
    RDMA_QTYPE_RQ = 4,
    RDMA_QTYPE_CQ = 5,
    RDMA_QTYPE_EQ = 6,
};

// A driver's ring address leaves the top bits to the LIF tag: an address
// with any of them set would reach another function's memory.
constexpr uint64_t RDMA_ADDR_TAG_BITS = ~(VORTA_HOST_ADDR_LIMIT - 1);

// Stores the low 24 bits of v, lowest byte first, and drops the rest: 0x012345 becomes 45 23 01.
// It touches exactly three bytes, which matters where such fields lie side by side.
void
put_u24 (uint8_t *buf, uint32_t off, uint32_t v)
{
    for (int i = 0; i < 3; i++) {
        buf[off + i] = uint8_t(v >> (8 * i));
    }
}

// Mirrors each 64-byte half within itself, so size must be a multiple of 64. Byte n of a half
// moves to byte 63 - n: an eight-byte field built at 24 to 31 ends up at 32 to 39 with its highest
// byte first.
void
reverse_halves (uint8_t *buf, uint32_t size)
{
    for (uint32_t half = 0; half < size; half += CB_HALF) {
        std::reverse(buf + half, buf + half + CB_HALF);
    }
}

void
write_qstate (uint64_t addr, const uint8_t *buf, uint32_t size)
{
    sdk::lib::pal_mem_wr(addr, buf, size, 0);
}

// The RDMA queues a reset clears: one zero byte at the start of each half
// of the state, the state's caches invalidated.
struct rdma_reset_row {
    uint8_t qtype;
    const char *label;
    // An index into the counts array of _CmdRDMAResetLIF, not a number of queues.
    uint32_t count;    // which of the counts below
    uint32_t halves;
    // Bytes invalidated for each cleared half, counted from the start of that half.
    uint32_t inval_size;
};

// The order must match the counts array in _CmdRDMAResetLIF, which is indexed with these values.
enum { SQ_COUNT, RQ_COUNT, CQ_COUNT, ADMINQ_COUNT };

// A send queue gets two one-byte writes, at offsets 0 and 64, each invalidating its own 64 bytes.
// An admin queue gets one write at offset 0, but the invalidation covers its whole 128-byte state.
constexpr rdma_reset_row reset_rows[] = {
    {RDMA_QTYPE_SQ, "SQ", SQ_COUNT, 2, CB_HALF},
    {RDMA_QTYPE_RQ, "RQ", RQ_COUNT, 2, CB_HALF},
    {RDMA_QTYPE_CQ, "CQ", CQ_COUNT, 1, CB_HALF},
    {RDMA_QTYPE_ADMIN, "ADMIN", ADMINQ_COUNT, 1, AQCB_SIZE},
};

// The command's fields, copied out of the packed record.
struct rdma_req {
    uint8_t opcode;
    // What cid names depends on the command: an interrupt counted from the LIF's first one for an
    // event queue, the event queue for a completion queue, and the completion queue for an admin
    // queue.
    uint32_t qid, cid;
    // Powers of two: a depth_log2 of 10 is a ring of 1024 entries. The control blocks have five
    // bits for each, so values are masked to 0 to 31 when packed.
    uint8_t depth_log2, stride_log2;
    uint64_t dma_addr;
};

// The braces fill rdma_req by position, so the order of its fields and of this list must change
// together.
rdma_req
decode_rdma (const void *cmd)
{
    auto *c = static_cast<const vorta_rdma_queue_cmd *>(cmd);
    return {c->opcode, c->qid, c->cid, c->depth_log2, c->stride_log2, c->dma_addr};
}

}    // namespace

uint32_t
EthLif::RdmaLifId (void) const
{
    // The hardware LIF id already counts the LIF's index in its device.
    return uint32_t(res->lif_id);
}

// Must pass before RdmaHostAddr is applied, since the tag goes into the bits tested here. Address
// 0 passes.
bool
EthLif::RdmaAddrValid (uint64_t dma_addr) const
{
    if (dma_addr & RDMA_ADDR_TAG_BITS) {
        NIC_LOG_ERR("{}: bad dma_addr {:#x}", Name(), dma_addr);
        return false;
    }
    return true;
}

uint64_t
EthLif::RdmaHostAddr (uint64_t dma_addr) const
{
    return host_tagged(dma_addr, RdmaLifId());
}

// Stops at the first queue whose state address cannot be found. Queues handled before it stay
// cleared, and the key table is then left untouched.
status_code_t
EthLif::_CmdRDMAResetLIF (void *cmd, void *, void *, void *)
{
    const rdma_req req = decode_rdma(cmd);
    const rdma_req *c = &req;
    const uint32_t lif = RdmaLifId();
    NIC_LOG_DEBUG("{}: {}: lif {} ", Name(), opcode_to_str(c->opcode), lif);

    const uint32_t counts[] = {spec->rdma_sq_count, spec->rdma_rq_count, spec->rdma_cq_count,
                               spec->rdma_adminq_count};
    for (const auto &row : reset_rows) {
        // RDMA admin queues follow the LIF's Ethernet admin queues.
        const uint32_t first = row.qtype == RDMA_QTYPE_ADMIN ? spec->adminq_count : 0;
        for (uint32_t qid = first; qid < first + counts[row.count]; qid++) {
            int64_t qstate = pd->lm_->get_lif_qstate_addr(lif, row.qtype, qid);
            if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
                NIC_LOG_ERR("{}: Failed to get qstate address for RDMA {} qid {}", Name(),
                            row.label, qid);
                return VORTA_RC_ERROR;
            }
            for (uint32_t h = 0; h < row.halves; h++) {
                const uint64_t addr = uint64_t(qstate) + h * CB_HALF;
                const uint8_t zero = 0;
                // Byte 0 of a stored half is byte 63 of the image, where the create commands put
                // the program offset, so this one byte wipes that offset.
                write_invalidate(addr, &zero, 1, addr, row.inval_size, P4PLUS_CACHE_ACTION_ALL);
            }
        }
    }

    // A LIF without a key table (base 0) has nothing to clear: card address
    // 0 is no table.
    if (pd->rdma_mgr_ != nullptr) {
        const uint64_t kt = pd->rdma_mgr_->rdma_get_kt_base_addr(lif);
        // Widened before multiplying so that the product is formed in 64 bits; 1024 keys give
        // 65536 bytes.
        const uint64_t size = uint64_t(spec->rdma_key_count) * KEY_ENTRY_SIZE;
        if (kt != 0 && size != 0) {
            // Memory is zeroed before the caches are invalidated, so an entry fetched again
            // afterwards comes from the cleared table.
            sdk::lib::pal_memset(kt, 0, size, 0);
            sdk::asic::pd::asicpd_p4plus_invalidate_cache(kt, uint32_t(size),
                                                          P4PLUS_CACHE_ACTION_ALL);
        }
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::_CmdRDMACreateEQ (void *cmd, void *, void *, void *)
{
    const rdma_req req = decode_rdma(cmd);
    const rdma_req *c = &req;
    const uint32_t lif = RdmaLifId();
    // The log prints the sizes, not the exponents: a depth_log2 of 10 shows as 1024. Masking with
    // 63 keeps the shift defined for any byte the driver sends.
    NIC_LOG_DEBUG("{}: {}: lif {} qid {} depth_log2 {} stride_log2 {} dma_addr {} cid {}", Name(),
                  opcode_to_str(c->opcode), lif, c->qid, 1ull << (c->depth_log2 & 63),
                  1ull << (c->stride_log2 & 63), c->dma_addr, c->cid);
    if (!RdmaAddrValid(c->dma_addr)) {
        return VORTA_RC_EINVAL;
    }
    uint8_t cb[CB_HALF] = {};
    // The event queue raises its interrupt through this address; cid is added to the LIF's
    // interrupt base.
    put_u64(cb, 24, intr_assert_addr(uint32_t(res->intr_base + c->cid)));
    // One word holds cid in bits 40 to 63, the depth in 35 to 39, the stride in 30 to 34 and a set
    // bit 29. With cid 3, depth 10 and stride 2 it is 0x350A0000000.
    put_u64(cb, 32,
            (uint64_t(c->cid & FIELD24_MASK) << 40) |
                (uint64_t(c->depth_log2 & FIELD5_MASK) << 35) |
                (uint64_t(c->stride_log2 & FIELD5_MASK) << 30) | (uint64_t(1) << 29));
    put_u64(cb, 44, RdmaHostAddr(c->dma_addr));
    reverse_halves(cb, sizeof(cb));

    int64_t qstate = pd->lm_->get_lif_qstate_addr(lif, RDMA_QTYPE_EQ, c->qid);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for EQ qid {}", lif, c->qid);
        return VORTA_RC_ERROR;
    }
    write_invalidate(uint64_t(qstate), cb, sizeof(cb), uint64_t(qstate), sizeof(cb),
                     P4PLUS_CACHE_ACTION_ALL);
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::_CmdRDMACreateCQ (void *cmd, void *, void *, void *)
{
    const rdma_req req = decode_rdma(cmd);
    const rdma_req *c = &req;
    const uint32_t lif = RdmaLifId();
    const uint32_t cq_num = c->qid;
    // Masked once here, so the logged sizes and the packed fields below use the same five-bit
    // values.
    const uint32_t depth = c->depth_log2 & FIELD5_MASK, stride = c->stride_log2 & FIELD5_MASK;
    NIC_LOG_DEBUG("{}: {} lif {} cq_num {} cq_wqe_size {} num_cq_wqes {} eq_id {} "
                  "hostmem_pg_size {} ",
                  Name(), opcode_to_str(c->opcode), lif, cq_num, 1ull << stride, 1ull << depth,
                  c->cid, 1ull << ((stride + depth) & 63));
    NIC_LOG_DEBUG("cqwqe_size: {} num_cq_wqes: {}", 1ull << stride, 1ull << depth);
    if (!RdmaAddrValid(c->dma_addr)) {
        return VORTA_RC_EINVAL;
    }

    uint8_t cb[CB_HALF] = {};
    const uint64_t pt_pa = RdmaHostAddr(c->dma_addr);
    // Most significant byte first: the whole block's reversal below makes
    // it little-endian in the queue state.
    for (int i = 0; i < 8; i++) {
        cb[8 + i] = uint8_t(pt_pa >> (56 - 8 * i));
    }
    cb[17] = 0x80;
    put_u32(cb, 18, 0x1FF);
    // Two three-byte fields and the sizes follow one another at 28, 31 and 34 without a gap. A
    // four-byte store here would run into the queue number.
    put_u24(cb, 28, c->cid & FIELD24_MASK);
    put_u24(cb, 31, cq_num & FIELD24_MASK);
    // The depth sits in bits 1 to 5, the stride in 6 to 10 and the log2 of the ring's byte size in
    // 11 to 15. Depth 10 and stride 5 give 0x14, 0x140 and 0x7800, together 0x7954.
    put_u16(cb, 34, uint16_t((depth << 1) | (stride << 6) | (((stride + depth) & FIELD5_MASK) << 11)));
    cb[58] = 0x33;
    NIC_LOG_DEBUG("{}: pt_pa: {:#x}: pt_next_pa: {:#x}: pt_pa_index: {}: pt_next_pa_index: {}: "
                  "log_num_pages: {}",
                  lif, pt_pa, 0, 0x1FF, 0, 0);
    // Has to come before the reversal, which carries byte 63 to byte 0 of the queue state.
    int ret = sdk::asic::get_pc_offset(pd->pinfo_, "rxdma_stage0.bin", "rdma_cq_rx_stage0",
                                       &cb[63]);
    if (ret < 0) {
        NIC_LOG_ERR("Failed to get PC offset: {} for prog: {}, label: {}", ret, "rxdma_stage0.bin",
                    "rdma_cq_rx_stage0");
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("{}: Writing initial CQCB State, CQCB->PT: {:#x} cqcb_size: {}", lif, pt_pa,
                  CB_HALF);
    reverse_halves(cb, sizeof(cb));

    int64_t qstate = pd->lm_->get_lif_qstate_addr(lif, RDMA_QTYPE_CQ, cq_num);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for CQ qid {}", lif, cq_num);
        return VORTA_RC_ERROR;
    }
    write_qstate(uint64_t(qstate), cb, sizeof(cb));
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::_CmdRDMACreateAdminQ (void *cmd, void *, void *, void *)
{
    const rdma_req req = decode_rdma(cmd);
    const rdma_req *c = &req;
    const uint32_t lif = RdmaLifId();
    const uint32_t aq_num = c->qid, cq_num = c->cid;
    NIC_LOG_DEBUG("{}: {}: lif: {} aq_num: {} aq_log_wqe_size: {} aq_log_num_wqes: {} "
                  "cq_num: {} phy_base_addr: {}",
                  Name(), opcode_to_str(c->opcode), lif, aq_num, c->stride_log2, c->depth_log2,
                  cq_num, c->dma_addr);
    if (!RdmaAddrValid(c->dma_addr)) {
        return VORTA_RC_EINVAL;
    }

    // Both halves are written, but just the first is filled in; the second goes out as zeros and
    // so replaces whatever an earlier queue left there.
    uint8_t cb[AQCB_SIZE] = {};
    put_u24(cb, 25, cq_num & FIELD24_MASK);
    put_u24(cb, 28, aq_num & FIELD24_MASK);
    const uint64_t phy_base_addr = RdmaHostAddr(c->dma_addr);
    put_u64(cb, 32, phy_base_addr);
    // Not the completion queue's layout: here the depth is in bits 6 to 10 and the stride in 11 to
    // 15. Depth 6 and stride 6 give 0x180 and 0x3000, together 0x3180.
    put_u16(cb, 40, uint16_t(((c->depth_log2 & FIELD5_MASK) << 6) |
                             ((c->stride_log2 & FIELD5_MASK) << 11)));
    cb[43] = uint8_t(hal_lif_info.pinned_uplink_port_num);
    cb[58] = 0x11;
    cb[61] = 0x11;

    // The block carries the address of the completion queue's state, not just its number, so a
    // cq_num without a state fails the command before anything is written.
    int64_t cq_qstate = pd->lm_->get_lif_qstate_addr(lif, RDMA_QTYPE_CQ, cq_num);
    if (!sdk::platform::utils::lif_qstate_addr_valid(cq_qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for CQ qid {}", lif, cq_num);
        return VORTA_RC_ERROR;
    }
    put_u64(cb, 16, uint64_t(cq_qstate));
    cb[47] = 1;
    int ret = sdk::asic::get_pc_offset(pd->pinfo_, "txdma_stage0.bin", "rdma_aq_tx_stage0",
                                       &cb[63]);
    if (ret < 0) {
        NIC_LOG_ERR("Failed to get PC offset: {} for prog: {}, label: {}", ret, "txdma_stage0.bin",
                    "rdma_aq_tx_stage0");
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("{}: Writing initial AQCB State, AQCB->phy_addr: {:#x} aqcb_size: {}", lif,
                  phy_base_addr, AQCB_SIZE);
    reverse_halves(cb, sizeof(cb));

    int64_t qstate = pd->lm_->get_lif_qstate_addr(lif, RDMA_QTYPE_ADMIN, aq_num);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for AQ qid {}", lif, aq_num);
        return VORTA_RC_ERROR;
    }
    write_qstate(uint64_t(qstate), cb, sizeof(cb));
    return VORTA_RC_SUCCESS;
}

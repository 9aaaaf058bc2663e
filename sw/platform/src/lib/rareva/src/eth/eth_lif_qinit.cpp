// Q_INIT: the driver hands over a queue's rings. Admin and notify queues go
// to their service classes; receive, transmit and event queues get their
// states built here, in card memory, where the P4+ programs read them.
#include <cstring>
#include <string>

#include "adminq/adminq.hpp"
#include "common/queue_cmd_check.hpp"
#include "eth_qstate.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using namespace ethq;

// What differs between receive and transmit queues.
struct eth_queue_kind {
    uint8_t hw_qtype;
    const char *upper;          // "RX": queue-state messages
    const char *title;          // "Rx": "cannot be initialized when enabled"
    // The highest version accepted; EthQInitCheck adds one to it because the upper bounds of its
    // checks are exclusive.
    uint8_t max_ver;
    uint8_t eq_min_ver;         // the first version with VORTA_QINIT_F_EQ
    uint8_t cmb_vers;           // bit n: VORTA_QINIT_F_CMB allowed at version n
    const char *eq_ring_error;  // a ring too large for an EQ's
    uint32_t desc_size;         // of one descriptor, for the CMB bound
    // Bytes written to card memory and invalidated there. EthQInit builds both kinds in a buffer
    // of TXQ_STATE_SIZE bytes, so this must not exceed that.
    uint32_t state_size;
    uint32_t cache_action;
    bool checks_cq_ring;
    const char *program;
    // The entry point taken when the queue asks for VORTA_Q_F_2X_CQ_DESC, even if it does not ask
    // for time stamps; otherwise label is used.
    const char *hwstamp_label;
    const char *label;
};

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_RXDMA;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;

constexpr uint32_t NOTIFYQ_DESC_SIZE = 4;
constexpr uint64_t NOTIFYQ_RING_ALIGN = 4096;
constexpr uint8_t RINGS_PLAIN = 0x31;
constexpr uint8_t RINGS_WITH_EQ = 0x32;
constexpr uint8_t QSTATE_SPEC = 0x80;
constexpr uint8_t CQ_DESC_PLAIN = 0x44;
constexpr uint8_t CQ_DESC_2X = 0x45;
constexpr uint8_t EQ_STATE_VALID = 1;

// The mask 0x04 has only bit 2 set, so a receive ring may lie in the CMB at version 2 alone, while
// an EQ is accepted from version 1.
constexpr eth_queue_kind rx_kind = {
    ETH_HW_QTYPE_RX, "RX", "Rx", 2, 1, 0x04, "{0}: bad ring size {1} for RX eq", 16,
    RXQ_STATE_SIZE, P4PLUS_CACHE_ACTION_ALL, false, "rxdma_stage0.bin", "hwstamp_eth_rx_stage0",
    "__eth_rx_app_header_trampoline"};
// The mask 0x0C has bits 2 and 3 set, so a transmit ring may lie in the CMB at versions 2 and 3;
// an EQ needs version 2 or later.
constexpr eth_queue_kind tx_kind = {
    ETH_HW_QTYPE_TX, "TX", "Tx", 3, 2, 0x0C, "{0}: bad ring size {1} for TX eq", 16,
    TXQ_STATE_SIZE, P4PLUS_CACHE_INVALIDATE_TXDMA, true, "txdma_stage0.bin",
    "hwstamp_eth_tx_stage0", "__eth_tx_fetch_desc_trampoline"};

char
flag_letter (uint16_t flags, uint16_t flag, char letter)
{
    return (flags & flag) ? letter : '-';
}

// Gathers the values that the check tables select by member pointer. The initializer is
// positional, so its order must follow the members of queue_cmd_fields.
queue_cmd_fields
checked_fields (const q_init_req *c)
{
    return {c->type, c->index, c->ver, c->intr_index, c->ring_size, c->flags};
}

// A ring of 2^2 to 2^16 descriptors.
queue_cmd_check
ring_size_check (const char *message)
{
    // The upper bound is exclusive, hence the + 1 that lets MAX_RING_SIZE itself pass.
    return {&queue_cmd_fields::ring_size, MIN_RING_SIZE, MAX_RING_SIZE + 1, VORTA_RC_ERROR,
            message};
}

// The interrupt of a queue that raises one.
queue_cmd_check
intr_check (uint32_t intr_count, uint32_t unless_flags = 0)
{
    // The index is relative to the LIF, so it is compared with the LIF's own interrupt count and
    // intr_base is added later. EthQInitCheck passes VORTA_QINIT_F_EQ as the exception, since
    // intr_index then names an EQ.
    return {&queue_cmd_fields::intr_index, 0, intr_count, VORTA_RC_ERROR, "{0}: bad intr {1}",
            VORTA_QINIT_F_IRQ, unless_flags};
}

// A ring in the function's CMB ends within it, counting every descriptor.
bool
cmb_ring_fits (uint64_t ring_base, uint8_t ring_size, uint32_t desc_size, uint64_t cmb_size)
{
    // ring_size is a power of two and must have passed ring_size_check first, or the shift could
    // exceed 64 bits. Comparing with cmb_size - ring_base avoids a sum that could wrap. With
    // 16-byte descriptors and ring_size 10 the ring takes 16384 bytes, so in a CMB of 65536 bytes
    // it fits at base 49152 but not one byte higher.
    const uint64_t ring_bytes = (uint64_t(1) << ring_size) * desc_size;
    return ring_base <= cmb_size && ring_bytes <= cmb_size - ring_base;
}

// Each handler receives the raw command and decodes it again, so no decoded request has to be
// passed through the common handler signature. The initializer is positional and must follow the
// member order of q_init_req.
q_init_req
decode_q_init (const void *cmd)
{
    auto *c = static_cast<const vorta_q_init_cmd *>(cmd);
    return {c->opcode,     c->type,      c->ver,          c->lif_index,    c->index,
            c->pid,        c->intr_index, c->flags,       c->cos,          c->ring_size,
            c->ring_base,  c->cq_ring_base, c->sg_ring_base, c->features};
}

}    // namespace

// Looks up where a label lies in a stage 0 program and has the result stored through offset. A
// negative return is logged here, so callers need only give up.
int
EthLif::GetStage0PcOffset (const char *program, const char *label, uint8_t *offset)
{
    int ret = sdk::asic::get_pc_offset(pd->pinfo_, program, label, offset);
    if (ret < 0) {
        NIC_LOG_ERR("Failed to get PC offset of program: {} label: {}", program, label);
    }
    return ret;
}

// Puts the LIF's id into an address that the card will use to reach host memory. For a LIF that is
// not a host device the address stays as it is, so callers can pass any ring through here without
// testing host_dev.
uint64_t
EthLif::HostRingAddr (uint64_t addr) const
{
    return spec->host_dev ? host_tagged(addr, res->lif_id) : addr;
}

// Only the queue type is used here. Lengths, versions and indexes are checked by the handler of
// each type, because their limits differ.
status_code_t
EthLif::_CmdQInit (void *cmd, void *req_data, void *comp, void *resp_data)
{
    const q_init_req req = decode_q_init(cmd);
    const q_init_req *c = &req;
    switch (c->type) {
    case VORTA_QTYPE_ADMINQ:
        return AdminQInit(cmd, req_data, comp, resp_data);
    case VORTA_QTYPE_NOTIFYQ:
        return NotifyQInit(cmd, req_data, comp, resp_data);
    case VORTA_QTYPE_RXQ:
        return RxQInit(cmd, req_data, comp, resp_data);
    case VORTA_QTYPE_TXQ:
        return TxQInit(cmd, req_data, comp, resp_data);
    case VORTA_QTYPE_EQ:
        return EQInit(cmd, req_data, comp, resp_data);
    default:
        NIC_LOG_ERR("{}: Invalid qtype {} qid {}", Name(), c->type, c->index);
        return VORTA_RC_EINVAL;
    }
}

// The checks shared by the admin and notify queues: version 0 only, an index below qid_count, a
// valid interrupt if one is requested, and a ring size in range. The caller supplies the ring
// message because the two queues word it differently.
status_code_t
EthLif::ServiceQInitCheck (const q_init_req *c, uint32_t qid_count, const char *ring_error)
{
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    return queue_cmd_validate(
        Name(), checked_fields(c),
        {{&queue_cmd_fields::ver, 0, 1, VORTA_RC_ENOSUPP, "{0}: bad ver {1}"},
         {&queue_cmd_fields::index, 0, qid_count, VORTA_RC_EQID, "{0}: bad qid {1}"},
         intr_check(spec->intr_count), ring_size_check(ring_error)});
}

status_code_t
EthLif::AdminQInit (void *cmd, void *, void *comp, void *)
{
    const q_init_req req = decode_q_init(cmd);
    const q_init_req *c = &req;
    auto *cpl = static_cast<vorta_q_init_comp *>(comp);
    NIC_LOG_DEBUG("{}: {}: type {} ver {} index {} ring_base {:#x} ring_size {} intr_index {} "
                  "flags {}{}{}",
                  Name(), opcode_to_str(c->opcode), c->type, c->ver, c->index, c->ring_base,
                  c->ring_size, c->intr_index, flag_letter(c->flags, VORTA_QINIT_F_IRQ, 'I'),
                  flag_letter(c->flags, VORTA_QINIT_F_DEBUG, 'D'),
                  flag_letter(c->flags, VORTA_QINIT_F_ENA, 'E'));
    status_code_t status = ServiceQInitCheck(c, spec->adminq_count, "{0}: bad ring size {1}");
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }
    // Both ring addresses are checked before the service class sees them, so a refused command
    // leaves the admin queue untouched.
    if (!host_addr_valid(c->ring_base)) {
        NIC_LOG_ERR("{}: bad ring base {:#x}", Name(), c->ring_base);
        return VORTA_RC_EINVAL;
    }
    if (!host_addr_valid(c->cq_ring_base)) {
        NIC_LOG_ERR("{}: bad cq ring base {:#x}", Name(), c->cq_ring_base);
        return VORTA_RC_EINVAL;
    }
    // The lookup returns a signed value that can signal failure, so it is tested below before it
    // is cast to an unsigned address.
    int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), ETH_HW_QTYPE_ADMIN,
                                                  c->index);
    // The order of the operands matters: Init runs only once the service object exists and the
    // state address is valid.
    if (adminq == nullptr || !sdk::platform::utils::lif_qstate_addr_valid(qstate) ||
        !adminq->Init(c->ring_base, c->cq_ring_base, c->ring_size, uint64_t(qstate),
                      c->intr_index, c->pid, admin_cosA, admin_cosB,
                      c->flags & VORTA_QINIT_F_ENA, c->flags & VORTA_QINIT_F_IRQ,
                      c->flags & VORTA_QINIT_F_DEBUG)) {
        NIC_LOG_ERR("{}: Failed to initialize ADMIN qid {}", Name(), c->index);
        return VORTA_RC_ERROR;
    }
    // The completion is filled only on success, so a failed command reports no hardware queue.
    cpl->hw_index = c->index;
    cpl->hw_type = ETH_HW_QTYPE_ADMIN;
    NIC_LOG_DEBUG("{}: qid {} qtype {}", Name(), c->index, cpl->hw_type);
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::NotifyQInit (void *cmd, void *, void *comp, void *)
{
    const q_init_req req = decode_q_init(cmd);
    const q_init_req *c = &req;
    auto *cpl = static_cast<vorta_q_init_comp *>(comp);
    NIC_LOG_INFO("{}: {}: type {} ver {} index {} ring_base {:#x} ring_size {} intr_index {} "
                 "flags {}{}{}",
                 Name(), opcode_to_str(c->opcode), c->type, c->ver, c->index, c->ring_base,
                 c->ring_size, c->intr_index, flag_letter(c->flags, VORTA_QINIT_F_IRQ, 'I'),
                 flag_letter(c->flags, VORTA_QINIT_F_DEBUG, 'D'),
                 flag_letter(c->flags, VORTA_QINIT_F_ENA, 'E'));
    // A count of 1 means that index 0 is the only notify queue accepted.
    status_code_t status = ServiceQInitCheck(c, 1, "{0}: bad ring_size {1}, range 2..16");
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }
    if (!host_addr_valid(c->ring_base)) {
        NIC_LOG_ERR("{}: bad ring base {:#x}", Name(), c->ring_base);
        return VORTA_RC_EINVAL;
    }
    // The event ring follows the driver's descriptor ring, on its own page.
    const uint64_t events = c->ring_base + (uint64_t(NOTIFYQ_DESC_SIZE) << c->ring_size);
    // Rounds up to the next 4096-byte boundary and leaves an aligned address alone. With ring_base
    // 0x10000 and ring_size 6 the descriptors take 4 << 6 = 256 bytes, events is 0x10100 and the
    // event ring starts at 0x11000. With ring_size 10 they end exactly at 0x11000, which is kept.
    const uint64_t event_ring = (events + NOTIFYQ_RING_ALIGN - 1) & ~(NOTIFYQ_RING_ALIGN - 1);
    // The state is looked up under the service queue type with a fixed queue id, not with the
    // index from the command.
    int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), ETH_HW_QTYPE_SVC,
                                                  ETHLIF_NOTIFYQ_QID);
    if (notify_q == nullptr || !sdk::platform::utils::lif_qstate_addr_valid(qstate) ||
        !notify_q->Init(event_ring, c->ring_size, c->intr_index, c->pid, 0, admin_cosA,
                        admin_cosB, uint64_t(qstate), pd->pinfo_, c->flags & VORTA_QINIT_F_ENA,
                        c->flags & VORTA_QINIT_F_IRQ, c->flags & VORTA_QINIT_F_DEBUG)) {
        NIC_LOG_ERR("{}: Failed to initialize NOTIFY qid {}", Name(), c->index);
        return VORTA_RC_ERROR;
    }
    cpl->hw_index = 0;
    cpl->hw_type = ETH_HW_QTYPE_SVC;
    NIC_LOG_INFO("{}: Initialized notifyQ qid {} qtype {}", Name(), c->index,
                 cpl->hw_type);
    // Set only after Init has succeeded, so a failed command does not mark notifications as
    // enabled.
    notify_enabled = true;
    return VORTA_RC_SUCCESS;
}

// One command sets up a pair of event queues with the same index: ring_base is the receive side's
// ring and cq_ring_base the transmit side's. Both entries share ring size, interrupt and enable
// flag.
status_code_t
EthLif::EQInit (void *cmd, void *, void *comp, void *)
{
    const q_init_req req = decode_q_init(cmd);
    const q_init_req *c = &req;
    auto *cpl = static_cast<vorta_q_init_comp *>(comp);
    NIC_LOG_DEBUG("{}: {}: type {} index {} cos {} ring_base {:#x} cq_ring_base {:#x} "
                  "ring_size {} intr_index {} flags {}{}",
                  Name(), opcode_to_str(c->opcode), c->type, c->index, c->cos, c->ring_base,
                  c->cq_ring_base, c->ring_size, c->intr_index,
                  flag_letter(c->flags, VORTA_QINIT_F_IRQ, 'I'),
                  flag_letter(c->flags, VORTA_QINIT_F_ENA, 'E'));
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    // A status other than zero counts as true here, so the test relies on VORTA_RC_SUCCESS being
    // zero.
    if (status_code_t s = queue_cmd_validate(
            Name(), checked_fields(c),
            {{&queue_cmd_fields::index, 0, spec->eq_count, VORTA_RC_EQID, "{0}: Bad EQ qid {1}"},
             intr_check(spec->intr_count), ring_size_check("{0}: bad ring_size {1}")})) {
        return s;
    }
    if (!host_addr_valid(c->ring_base)) {
        NIC_LOG_ERR("{}: bad RX EQ ring base {:#x}", Name(), c->ring_base);
        return VORTA_RC_EINVAL;
    }
    if (!host_addr_valid(c->cq_ring_base)) {
        NIC_LOG_ERR("{}: bad TX EQ ring base {:#x}", Name(), c->cq_ring_base);
        return VORTA_RC_EINVAL;
    }

    // One image serves both tables. Only the ring address in its first eight bytes changes between
    // them, and bytes not set below are written as zero.
    uint8_t eq[EQ_STATE_SIZE] = {};
    eq[8] = c->ring_size;
    if (c->flags & VORTA_QINIT_F_ENA) {
        eq[EQ_CFG_OFFSET] |= EQ_CFG_ENABLE;
    }
    if (c->flags & VORTA_QINIT_F_IRQ) {
        eq[EQ_CFG_OFFSET] |= EQ_CFG_INTR;
        // The state holds the interrupt's absolute number: with intr_base 64 and intr_index 3 it
        // is 67. Without VORTA_QINIT_F_IRQ the field stays zero and EQ_CFG_INTR stays clear.
        put_u16(eq, 14, uint16_t(res->intr_base + c->intr_index));
    }
    eq[12] = EQ_STATE_VALID;
    const struct {
        uint64_t table, ring;
        uint32_t action;
    } tables[] = {
        {res->rx_eq_base, c->ring_base, P4PLUS_CACHE_INVALIDATE_RXDMA},
        {res->tx_eq_base, c->cq_ring_base, P4PLUS_CACHE_INVALIDATE_TXDMA},
    };
    // Each side's entry is invalidated only in the cache of the DMA direction that uses it, which
    // is why the action is paired with the table.
    for (const auto &t : tables) {
        put_u64(eq, 0, HostRingAddr(t.ring));
        // EthQInit computes this same address for a queue that reports into the EQ, so the base
        // and the stride must agree in both places.
        const uint64_t addr = t.table + uint64_t(EQ_STATE_SIZE) * c->index;
        write_invalidate(addr, eq, EQ_STATE_SIZE, addr, EQ_STATE_SIZE, t.action);
    }
    cpl->hw_index = c->index;
    cpl->hw_type = ETH_HW_QTYPE_EQ;
    NIC_LOG_DEBUG("{}: EQ initializing qid {} qtype {}", Name(), c->index, cpl->hw_type);
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::RxQInit (void *cmd, void *, void *comp, void *)
{
    const q_init_req req = decode_q_init(cmd);
    return EthQInit(rx_kind, &req, static_cast<vorta_q_init_comp *>(comp));
}

status_code_t
EthLif::TxQInit (void *cmd, void *, void *comp, void *)
{
    const q_init_req req = decode_q_init(cmd);
    return EthQInit(tx_kind, &req, static_cast<vorta_q_init_comp *>(comp));
}

// Refuses a request before anything on the card is read or changed, so EthQInit can use the fields
// without further tests. Checks that depend on a flag are skipped when the flag is absent.
status_code_t
EthLif::EthQInitCheck (const eth_queue_kind &kind, const q_init_req *c)
{
    const bool rx = kind.hw_qtype == ETH_HW_QTYPE_RX;
    // The limit is the LIF's own queue count for the direction, as indexes are relative to the
    // LIF.
    const uint32_t qcount = rx ? spec->rxq_count : spec->txq_count;
    const queue_cmd_fields f = checked_fields(c);
    // With VORTA_QINIT_F_EQ the queue reports into an EQ, which intr_index
    // names, and raises no interrupt of its own.
    if (status_code_t s = queue_cmd_validate(
            Name(), f,
            {{&queue_cmd_fields::ver, 0, kind.max_ver + 1u, VORTA_RC_ENOSUPP, "{0}: bad ver {1}"},
             {&queue_cmd_fields::index, 0, qcount, VORTA_RC_EQID, "{0}: bad qid {1}"},
             {&queue_cmd_fields::ver, kind.eq_min_ver, UINT32_MAX, VORTA_RC_ENOSUPP,
              "{0}: bad ver {1} invalid flag VORTA_QINIT_F_EQ", VORTA_QINIT_F_EQ},
             // No value passes: the two flags together are refused.
             {&queue_cmd_fields::flags, 0, 0, VORTA_RC_EQID,
              "{0}: bad combination of EQ and IRQ flags", VORTA_QINIT_F_EQ | VORTA_QINIT_F_IRQ},
             {&queue_cmd_fields::intr_index, 0, spec->eq_count, VORTA_RC_EQID,
              "{0}: bad EQ qid {1}", VORTA_QINIT_F_EQ},
             {&queue_cmd_fields::ring_size, 0, MAX_RING_SIZE, VORTA_RC_EINVAL, kind.eq_ring_error,
              VORTA_QINIT_F_EQ},
             intr_check(spec->intr_count, VORTA_QINIT_F_EQ)})) {
        return s;
    }
    // The receive constant is tested for transmit queues as well; kind.upper only changes the name
    // shown in the message.
    if (c->features & VORTA_RXQ_F_HWSTAMP) {
        if (!(lif_pstate->features & VORTA_ETH_HW_TIMESTAMP)) {
            NIC_LOG_ERR("{}: bad VORTA_{}Q_F_HWSTAMP, but not lif VORTA_ETH_HW_TIMESTAMP",
                        Name(), kind.upper);
            return VORTA_RC_ENOSUPP;
        }
        // Time stamps are accepted only together with the double-size completion descriptor.
        if (!(c->features & VORTA_Q_F_2X_CQ_DESC)) {
            NIC_LOG_ERR("{}: bad VORTA_{}Q_F_HWSTAMP, but not VORTA_Q_F_2X_CQ_DESC", Name(),
                        kind.upper);
            return VORTA_RC_EINVAL;
        }
    }
    // This has to come before the CMB test, which shifts by ring_size. A queue with
    // VORTA_QINIT_F_EQ has already met a tighter limit: its exclusive bound is MAX_RING_SIZE, so
    // 15 passes and 16 does not.
    if (status_code_t s =
            queue_cmd_validate(Name(), f, {ring_size_check("{0}: bad ring_size {1}")})) {
        return s;
    }
    if (c->flags & VORTA_QINIT_F_CMB) {
        // The first operand keeps the shift within the eight bits of the mask. A receive queue at
        // version 2 gives 1 << 2 = 0x04, which is in its mask; version 1 gives 0x02 and is
        // refused.
        if (c->ver >= 8 || !(kind.cmb_vers & (1u << c->ver))) {
            NIC_LOG_ERR("{}: bad ver {} invalid flag VORTA_QINIT_F_CMB", Name(), c->ver);
            return VORTA_RC_ENOSUPP;
        }
        // Here ring_base is an offset into the CMB and not a host address, so it is compared with
        // the size of the CMB instead of going through host_addr_valid.
        if (!cmb_ring_fits(c->ring_base, c->ring_size, kind.desc_size, res->cmb_mem_size)) {
            NIC_LOG_ERR("{}: bad ring base {:#x} size {}", Name(), c->ring_base, c->ring_size);
            return VORTA_RC_EINVAL;
        }
    } else if (!host_addr_valid(c->ring_base)) {
        NIC_LOG_ERR("{}: bad ring base {:#x}", Name(), c->ring_base);
        return VORTA_RC_EINVAL;
    }
    if (kind.checks_cq_ring && !host_addr_valid(c->cq_ring_base)) {
        NIC_LOG_ERR("{}: bad cq ring base {:#x}", Name(), c->cq_ring_base);
        return VORTA_RC_EINVAL;
    }
    // The address matters only with the flag, since EthQInit stores it only then.
    if ((c->flags & VORTA_QINIT_F_SG) && !host_addr_valid(c->sg_ring_base)) {
        NIC_LOG_ERR("{}: bad sg ring base {:#x}", Name(), c->sg_ring_base);
        return VORTA_RC_EINVAL;
    }
    return VORTA_RC_SUCCESS;
}

// Builds the complete queue state in a local buffer and writes it to the card in one step near the
// end. Each failure returns before that write, so the old state stays as it was.
status_code_t
EthLif::EthQInit (const eth_queue_kind &kind, const q_init_req *c, vorta_q_init_comp *cpl)
{
    const bool rx = kind.hw_qtype == ETH_HW_QTYPE_RX;
    const uint16_t f = c->flags;
    NIC_LOG_DEBUG("{}: {}: type {} ver {} index {} cos {} ring_base {:#x} cq_ring_base {:#x} "
                  "sg_ring_base {:#x} ring_size {} intr_index {} flags {}{}{}{}{}{} "
                  "features {:#x}",
                  Name(), opcode_to_str(c->opcode), c->type, c->ver, c->index, c->cos,
                  c->ring_base, c->cq_ring_base, c->sg_ring_base, c->ring_size, c->intr_index,
                  flag_letter(f, VORTA_QINIT_F_SG, 'S'), flag_letter(f, VORTA_QINIT_F_IRQ, 'I'),
                  flag_letter(f, VORTA_QINIT_F_EQ, 'Q'), flag_letter(f, VORTA_QINIT_F_DEBUG, 'D'),
                  flag_letter(f, VORTA_QINIT_F_CMB, 'C'), flag_letter(f, VORTA_QINIT_F_ENA, 'E'),
                  c->features);
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    status_code_t status = EthQInitCheck(kind, c);
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }
    // The lookup needs a valid index, which EthQInitCheck has just established.
    int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), kind.hw_qtype, c->index);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for {} qid {}", Name(), kind.upper,
                    c->index);
        return VORTA_RC_ERROR;
    }
    const uint64_t addr = uint64_t(qstate);
    // Reads the configuration byte now in card memory. A queue still enabled there may be in use
    // by the P4+ programs, so its state must not be replaced; it has to be disabled first.
    if (read_u8(addr + QSTATE_CFG_OFFSET) & CFG_ENABLE) {
        NIC_LOG_ERR("{}: {} qid {} cannot be initialized when enabled", Name(), kind.title,
                    c->index);
        return VORTA_RC_ERROR;
    }

    // Zeroed so that fields not set below do not carry over from an earlier use of the queue. The
    // buffer has the transmit size for both kinds, and only kind.state_size bytes of it are
    // written.
    uint8_t qs[TXQ_STATE_SIZE] = {};
    // Selects both the program entry and the completion descriptor code below. The two must agree,
    // or the program would run with a descriptor format it was not chosen for.
    const bool cq_2x = c->features & VORTA_Q_F_2X_CQ_DESC;
    if (GetStage0PcOffset(kind.program, cq_2x ? kind.hwstamp_label : kind.label,
                          &qs[QSTATE_PC_OFFSET]) < 0) {
        return VORTA_RC_ERROR;
    }
    // Two classes share one byte, cosA in the low half and the second in the high half. With cosA
    // 2 and a second class of 5 the byte is 0x52.
    qs[QSTATE_COS_OFFSET] = uint8_t((cosA & 0x0F) | (QueueCosB(rx, c->cos) << 4));
    qs[QSTATE_RINGS_OFFSET] = (f & VORTA_QINIT_F_EQ) ? RINGS_WITH_EQ : RINGS_PLAIN;
    put_u16(qs, QSTATE_PID_OFFSET, c->pid);
    put_u32(qs, QSTATE_HOST_INDEX_OFFSET, 0xFFFFFFFF);
    // Five bits are enough for the largest accepted size, 16, which is 0x10.
    qs[QSTATE_RING_SIZE_OFFSET] = c->ring_size & 0x1F;
    put_u16(qs, QSTATE_LIF_INDEX_OFFSET, c->lif_index);
    qs[QSTATE_SPEC_OFFSET] = QSTATE_SPEC;
    if (rx) {
        qs[RXQ_CQ_DESC_OFFSET] = cq_2x ? CQ_DESC_2X : CQ_DESC_PLAIN;
        qs[RXQ_SG_OFFSET] = 0x78;
        // A queue set up after the LIF's features were agreed picks them up here. Without a
        // matching bit the byte stays zero from the cleared buffer.
        if (lif_pstate->features & LIF_RXQ_FEATURE_BITS) {
            qs[RXQ_FEATURES_OFFSET] = 0x80;
        }
    } else {
        qs[TXQ_CQ_DESC_OFFSET] = cq_2x ? CQ_DESC_2X : CQ_DESC_PLAIN;
        qs[TXQ_SG_OFFSET] = c->ver == 0 ? 0x70 : 0x80;
    }

    // Collected in a local because the interrupt and completion buffer steps below still add bits;
    // it goes into the image only when they are done.
    uint8_t cfg = 0;
    if (c->features & VORTA_RXQ_F_HWSTAMP) {
        cfg |= CFG_HWSTAMP;
    }
    if (IsLifTypeCpu()) {
        cfg |= CFG_CPU;
    }
    if (spec->host_dev) {
        cfg |= CFG_HOST;
    }
    if (f & VORTA_QINIT_F_DEBUG) {
        cfg |= CFG_DEBUG;
    }
    if (f & VORTA_QINIT_F_ENA) {
        cfg |= CFG_ENABLE;
    }

    // For a host device, a CMB ring becomes a card address and must not get the host tag: with
    // cmb_mem_addr 0x100000 and offset 0x4000 it is 0x104000. A ring in host memory is tagged with
    // the LIF's id instead.
    uint64_t ring = c->ring_base;
    if (spec->host_dev) {
        ring = (f & VORTA_QINIT_F_CMB) ? c->ring_base + res->cmb_mem_addr
                                       : HostRingAddr(c->ring_base);
    }
    put_u64(qs, QSTATE_RING_OFFSET, ring);
    put_u64(qs, QSTATE_CQ_RING_OFFSET, HostRingAddr(c->cq_ring_base));
    if (f & VORTA_QINIT_F_SG) {
        put_u64(qs, QSTATE_SG_RING_OFFSET, HostRingAddr(c->sg_ring_base));
    }

    // One field carries either the address of an EQ entry or an interrupt number, and CFG_EQ and
    // CFG_INTR tell which. EthQInitCheck has refused both flags together, so the order of these
    // branches hides no conflict.
    uint64_t intr = 0;
    if (f & VORTA_QINIT_F_EQ) {
        // Here intr_index selects an EQ, and the result is the entry that EQInit writes for that
        // index in the same direction.
        intr = (rx ? res->rx_eq_base : res->tx_eq_base) + uint64_t(EQ_STATE_SIZE) * c->intr_index;
        cfg |= CFG_EQ;
    } else if (f & VORTA_QINIT_F_IRQ) {
        intr = res->intr_base + c->intr_index;
        cfg |= CFG_INTR;
    } else if (rx) {
        // A receive queue with neither flag still gets a number, but CFG_INTR stays clear. With
        // intr_base 64, queue 3 stores 68.
        intr = res->intr_base + 1 + c->index;
    }
    put_u64(qs, QSTATE_INTR_OFFSET, intr);

    // Other LIFs, and a card without the region, run without a completion buffer and leave
    // CFG_COMP_BUF clear.
    if (rx && spec->host_dev && eth_dcache_region != nullptr) {
        // This must run before the state is written, because RxCompBuf reads the old block index
        // from card memory and the write below would replace it.
        uint64_t buf = RxCompBuf(addr, c->index);
        if (buf == 0) {
            NIC_LOG_ERR("{}: No completion buffer for RX qid {}", Name(), c->index);
            return VORTA_RC_ERROR;
        }
        // Stored as a count of 64-byte blocks in big-endian order, which RxCompBuf and ResetQueues
        // multiply back. A buffer at 0x140000 is stored as 0x5000.
        put_be32(qs, QSTATE_COMP_BUF_OFFSET, uint32_t(buf / COMP_BUF_SIZE));
        cfg |= CFG_COMP_BUF;
    }
    qs[QSTATE_CFG_OFFSET] = cfg;

    // The new state takes effect here, the enable bit included, so everything it refers to must be
    // ready by now. The cached copy is dropped as well, or the programs could go on using the old
    // state.
    write_invalidate(addr, qs, kind.state_size, addr, kind.state_size, kind.cache_action);

    cpl->hw_index = c->index;
    cpl->hw_type = kind.hw_qtype;
    // Receive queue 0 stands for the whole LIF: its enable flag decides whether the LIF is
    // reported up or down.
    if (rx && c->index == 0) {
        UpdateHalLifAdminStatus((f & VORTA_QINIT_F_ENA) ? sdk::types::LIF_STATE_UP
                                                        : sdk::types::LIF_STATE_DOWN);
    }
    // A queue set up without the enable flag is not counted as active.
    if (f & VORTA_QINIT_F_ENA) {
        lif_pstate->active_q_cnt++;
    }
    lif_pstate->txq_flags = c->features;
    NIC_LOG_DEBUG("{}: qid {} qtype {}", Name(), c->index, cpl->hw_type);
    return VORTA_RC_SUCCESS;
}

// The class of the queue's second cos: a management function's transmit
// queues use the LIF's own, every other queue the one the pipeline maps the
// command's cos to.
uint8_t
EthLif::QueueCosB (bool rx, uint8_t cos)
{
    // The range test takes in both ends and relies on the order of the enumerators, so a type
    // inserted between them would also be treated as a management function.
    if (!rx && spec->eth_type >= ETH_HOST_MGMT && spec->eth_type <= ETH_MNIC_INBAND_MGMT) {
        return cosB & 0x0F;
    }
    // Without the device interface the mapping cannot be asked for, and class 0 is used.
    if (dev_api == nullptr) {
        return 0;
    }
    uint64_t map = sdk::asic::asic_get_mem_addr("qos-dscp-cos-map");
    // Masked to four bits because the caller shifts the result into the upper half of a byte.
    return uint8_t(dev_api->qos_tx_iq(map, cos, uint8_t(hal_lif_info.pinned_uplink_port_num))) &
           0x0F;
}

// The 64-byte completion buffer of a receive queue, zeroed. Only this
// queue's state names its block, so a block it names is kept: taken again
// from the region when a restart left it free (handing it out twice would
// let two queues write one buffer), and not replaced while held (a new one
// would leak it). A queue without one gets a new block.
uint64_t
EthLif::RxCompBuf (uint64_t qstate, uint32_t qid)
{
    uint8_t index[4];
    sdk::asic::asic_mem_read(qstate + QSTATE_COMP_BUF_OFFSET, index, sizeof(index));
    // Index 0 means that the queue has no block. An index of 0x5000 gives address 0x140000.
    uint64_t buf = uint64_t(get_be32(index, 0)) * COMP_BUF_SIZE;
    // A block that is not available is already held, so the test ends there and the address is
    // kept. If it is available but reserving it fails, the address is dropped and a new block is
    // allocated below.
    if (buf != 0 && eth_dcache_region->is_available(buf, COMP_BUF_SIZE) &&
        eth_dcache_region->reserve_64B_aligned(buf, COMP_BUF_SIZE) != 0) {
        buf = 0;
    }
    if (buf == 0) {
        buf = eth_dcache_region->alloc_64B_aligned(COMP_BUF_SIZE);
        if (buf == 0) {
            // Zero tells EthQInit to fail the command; the queue state has not been touched yet.
            return 0;
        }
        NIC_LOG_INFO("{}: Allocated comp_buf_base {:#x} for RX qid: {}", Name(), buf, qid);
    }
    const uint8_t zeros[COMP_BUF_SIZE] = {};
    // Clears what an earlier use left in the block before the new queue state can point to it.
    write_invalidate(buf, zeros, COMP_BUF_SIZE, buf, COMP_BUF_SIZE,
                     P4PLUS_CACHE_INVALIDATE_RXDMA);
    return buf;
}

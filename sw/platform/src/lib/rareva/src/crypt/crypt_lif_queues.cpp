// The crypto LIF's queues: Q_INIT of the admin, notify and submission
// queues, Q_CONTROL, and the submission queues' enable, disable and reset
// in their queue states.
#include <cstring>

#include "adminq/adminq.hpp"
#include "common/queue_cmd_check.hpp"
#include "crypt_lif.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/qstate_write.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;

constexpr const char *SQ_PROGRAM = "txdma_stage0.bin";
constexpr const char *SQ_LABEL = "cryptodev_symm_sq_stage0";
// The maxima are the largest sizes accepted. The checks add one because their upper bound is
// exclusive, so a submission ring is tested against 2 to below 13 and 12 still passes.
constexpr uint8_t RING_SIZE_MIN = 2;
constexpr uint8_t SQ_RING_SIZE_MAX = 12;
constexpr uint8_t SVC_RING_SIZE_MAX = 16;
// Written to both enable words of a submission queue's state; 0 in them means disabled.
constexpr uint16_t SQ_ENABLED = 0xCBA1;

// A host address's bits 52-62 carry the LIF whose DMA it is.
constexpr unsigned HOST_LIF_SHIFT = 52;
constexpr uint64_t HOST_LIF_MASK = 0x7FFull << HOST_LIF_SHIFT;

// The submission queue's state as the crypto engine's P4+ programs read it;
// the constants are theirs.
struct __attribute__((packed)) crypt_sq_qstate_s {
    uint8_t pc_offset;
    uint8_t rsvd0[4];
    // The number in b5, b29, b30, b34, b35 and b104 is the field's byte offset, so resizing a
    // reserved array before one of them would make its name wrong as well as its place.
    uint8_t b5;    // 0x11
    uint16_t pid;
    uint8_t rsvd1[4];
    // Starts at byte 12, which is not a multiple of eight. Without the packed attribute the
    // compiler would pad here and shift everything after it.
    uint64_t ring_base;
    uint64_t sg_ring_base;
    uint8_t ring_size;
    uint8_t b29;    // 0x04
    uint8_t b30;    // 0x01
    uint8_t host_dev;
    uint8_t rsvd2[2];
    uint8_t b34;    // 0x01
    uint8_t b35;    // 0x05
    uint8_t rsvd3[2];
    uint16_t c_index;    // advanced by the chip
    uint8_t rsvd4[22];
    uint16_t enable;
    // Second half.
    uint64_t qavail_addr;
    uint64_t cq_ring_base;
    uint64_t rsvd5;
    uint32_t rsvd6;
    uint32_t key_base;
    uint32_t num_keys;
    uint16_t p_index;    // compared with c_index at disable
    uint8_t rsvd7[2];
    uint8_t b104;    // 6
    uint8_t rsvd8[21];
    uint16_t enable2;
};
// The queue state is also read and written field by field through offsetof, so a wrong pad length
// would hit a neighbouring field. These checks stop the build instead.
static_assert(sizeof(crypt_sq_qstate_s) == 128);
static_assert(offsetof(crypt_sq_qstate_s, c_index) == 38);
static_assert(offsetof(crypt_sq_qstate_s, enable) == 62);
static_assert(offsetof(crypt_sq_qstate_s, key_base) == 92);
static_assert(offsetof(crypt_sq_qstate_s, p_index) == 100);
static_assert(offsetof(crypt_sq_qstate_s, enable2) == 126);
// The state is written in two halves of this size. Each half ends in its own enable word, at bytes
// 62 and 126.
constexpr uint32_t SQ_HALF = 64;
constexpr uint32_t SQ_ENABLE_OFF = offsetof(crypt_sq_qstate_s, enable);
constexpr uint32_t SQ_ENABLE2_OFF = offsetof(crypt_sq_qstate_s, enable2);

// The admin queue's state bytes the LIF writes; the service owns the rest.
constexpr uint32_t ADMIN_PC_OFF = 0;
constexpr uint32_t ADMIN_COS_OFF = 5;
constexpr uint8_t ADMIN_COS_RESET = 0x10;
constexpr uint32_t ADMIN_CTL_OFF = 17;
constexpr uint8_t ADMIN_CTL_ENABLED = 0x80;
constexpr uint8_t ADMIN_CTL_HOST = 0x40;
constexpr uint8_t ADMIN_DB_UPD = 2;

// The width of the write follows from T, so callers must give the value its exact type. A plain 0
// is an int: written at SQ_ENABLE_OFF it would clear bytes 62 to 65 and run into qavail_addr.
template <typename T>
sdk::sdk_ret_t
write_field (uint64_t qstate, uint32_t offset, T value, uint32_t action)
{
    return qstate_write(qstate + offset, &value, sizeof(value), action);
}

uint16_t
read_u16 (uint64_t addr)
{
    uint16_t v = 0;
    sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&v), sizeof(v), 0);
    return v;
}

// The interrupt a queue raises, when it raises one.
queue_cmd_check
intr_check (uint32_t intr_count)
{
    return {&queue_cmd_fields::intr_index, 0, intr_count, VORTA_RC_ERANGE, "{0}: bad intr {1}",
            VOCRY_QINIT_F_IRQ};
}

// Q_CONTROL of a queue type with count queues.
queue_cmd_check
control_qid_check (uint32_t count)
{
    // The limit is exclusive: with a count of 4, indexes 0 to 3 pass. The text picks its arguments
    // by number, not by order: {1} is the index, {3} the count and {5} the queue type.
    return {&queue_cmd_fields::index, 0, count, VORTA_RC_EQID,
            "{0}: type {5} index {1} exceeds count {3}"};
}

}    // namespace

// Turns the manager's signed result into one convention: 0 means there is no state for this queue.
// Callers that write fields themselves must test for 0 first, or the write would go to the bare
// field offset.
uint64_t
CryptLif::QstateAddr (uint32_t hw_type, uint32_t qid) const
{
    int64_t addr = pd->lm_->get_lif_qstate_addr(uint32_t(hal_lif_info.lif_id), hw_type, qid);
    return sdk::platform::utils::lif_qstate_addr_valid(addr) ? uint64_t(addr) : 0;
}

// Copies the command's values once, so the checks and the later use work on the same numbers. The
// inner braces fill the fields that queue_cmd_validate looks at. The initialisation is by
// position, so its order must match the members of crypt_q_init.
crypt_q_init
crypt_q_init::from (const vocry_q_init_cmd *cmd)
{
    return {{cmd->type, cmd->index, cmd->ver, cmd->intr_index, cmd->ring_size, cmd->flags},
            cmd->pid,
            cmd->ring_base,
            cmd->cq_ring_base,
            cmd->sg_ring_base};
}

// Picks the initialiser by the command's queue type. The outcome travels in status and the
// completion, not in the returned event, which is CRYPT_LIF_EV_NULL on failure too.
uint32_t
CryptLif::lif_queue_init_action (uint32_t event)
{
    (void)event;
    const crypt_q_init c = crypt_q_init::from(static_cast<const vocry_q_init_cmd *>(req));
    auto *comp = static_cast<vocry_q_init_comp *>(resp);
    NIC_LOG_DEBUG("{}: type {} qid {} ver {} ring_size {} ring_base {:#x} ", name_, c.f.type,
                  c.f.index, c.f.ver, c.f.ring_size, c.ring_base);
    NIC_LOG_DEBUG("{}: cq_ring_base {:#x} sg_ring_base {:#x} intr_index {}", name_,
                  c.cq_ring_base, c.sg_ring_base, c.f.intr_index);
    switch (c.f.type) {
    case VOCRY_QTYPE_ADMINQ:
        status = DevcmdAdminQueueInit(c);
        // The flag in pstate is raised after a successful init alone, so a refused command leaves
        // it as it was.
        if (status == VORTA_RC_SUCCESS) {
            pstate->adminq_init = 1;
        }
        // Filled in whether or not the init succeeded; the driver has to go by status.
        comp->hw_type = CRYPT_HW_QTYPE_ADMIN;
        break;
    case VOCRY_QTYPE_NOTIFYQ:
        status = DevcmdNotifyQueueInit(c);
        if (status == VORTA_RC_SUCCESS) {
            pstate->notifyq_init = 1;
        }
        comp->hw_type = CRYPT_HW_QTYPE_NOTIFY;
        break;
    case VOCRY_QTYPE_CRYPTOQ:
        status = DevcmdSubQueueInit(c);
        comp->hw_type = CRYPT_HW_QTYPE_SQ;
        break;
    // An unknown type leaves hw_type untouched, while hw_index below still echoes the command's
    // index.
    default:
        status = VORTA_RC_EQTYPE;
        break;
    }
    comp->hw_index = c.f.index;
    return CRYPT_LIF_EV_NULL;
}

// Checks the command and passes it to the admin queue service, which sets up the queue state at
// the address given to it. A nonzero result of the check is itself the status to return.
uint8_t
CryptLif::DevcmdAdminQueueInit (const crypt_q_init &c)
{
    if (uint8_t s = queue_cmd_validate(
            name_, c.f,
            {{&queue_cmd_fields::index, 0, spec->adminq_count, VORTA_RC_EQID, "{0}: bad qid {1}"},
             intr_check(spec->intr_count),
             {&queue_cmd_fields::ring_size, RING_SIZE_MIN, SVC_RING_SIZE_MAX + 1, VORTA_RC_ERANGE,
              "{0}: bad ring size {1}, range 2..16"}})) {
        return s;
    }
    // The narrowing of ring_size loses nothing, since the check above has limited it to 16. A
    // missing service and a failing Init both end in the error below.
    if (admin_q != nullptr &&
        admin_q->Init(c.ring_base, c.cq_ring_base, uint8_t(c.f.ring_size),
                      QstateAddr(CRYPT_HW_QTYPE_ADMIN, c.f.index), uint16_t(c.f.intr_index),
                      c.pid, admin_cosA, admin_cosB, c.f.flags & VOCRY_QINIT_F_ENA,
                      c.f.flags & VOCRY_QINIT_F_IRQ, false)) {
        return VORTA_RC_SUCCESS;
    }
    NIC_LOG_ERR("{}: Failed to initialize ADMIN qid {}", name_, c.f.index);
    return VORTA_RC_ERROR;
}

// Like the admin queue's init, but for a single queue: the index limit is 1, so 0 alone passes and
// the state address can be taken for queue 0 directly. No completion ring is handed on.
uint8_t
CryptLif::DevcmdNotifyQueueInit (const crypt_q_init &c)
{
    if (uint8_t s = queue_cmd_validate(
            name_, c.f,
            {{&queue_cmd_fields::index, 0, 1, VORTA_RC_EQID, "{0}: bad qid {1}"},
             intr_check(spec->intr_count),
             {&queue_cmd_fields::ring_size, RING_SIZE_MIN, SVC_RING_SIZE_MAX + 1, VORTA_RC_ERANGE,
              "{0}: bad ring size {1}"}})) {
        return s;
    }
    if (notify_q != nullptr &&
        notify_q->Init(c.ring_base, uint8_t(c.f.ring_size), uint16_t(c.f.intr_index), c.pid, 0,
                       admin_cosA, admin_cosB, QstateAddr(CRYPT_HW_QTYPE_NOTIFY, 0), pd->pinfo_,
                       c.f.flags & VOCRY_QINIT_F_ENA, c.f.flags & VOCRY_QINIT_F_IRQ, false)) {
        return VORTA_RC_SUCCESS;
    }
    NIC_LOG_ERR("{}: Failed to initialize NOTIFY qid {}", name_, c.f.index);
    return VORTA_RC_ERROR;
}

// Builds the whole 128-byte state in a local copy and writes it to the chip at the end, so a
// command refused on the way leaves the queue's state untouched. Unlike the other two types there
// is no service object in between.
uint8_t
CryptLif::DevcmdSubQueueInit (const crypt_q_init &c)
{
    if (uint8_t s = queue_cmd_validate(
            name_, c.f,
            {{&queue_cmd_fields::index, 0, spec->queue_count, VORTA_RC_EQID,
              "{0}: index {1} exceeds max {3}"},
             {&queue_cmd_fields::ring_size, RING_SIZE_MIN, SQ_RING_SIZE_MAX + 1, VORTA_RC_ERANGE,
              "{0}: ring_size {1} outside range {2}..{4}"},
             intr_check(spec->intr_count)})) {
        return s;
    }
    const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_SQ, c.f.index);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate address for SQ qid {}", name_, c.f.index);
        return VORTA_RC_ERROR;
    }
    // Zeroing sets the reserved bytes and both indexes to 0. With p_index equal to c_index, a
    // fresh queue passes the idle test of SubQueueDisable.
    crypt_sq_qstate_s qs{};
    // Looks up where the queue's program starts and stores it as the state's first byte, the byte
    // that SubQueueReset clears.
    if (sdk::asic::get_pc_offset(pd->pinfo_, SQ_PROGRAM, SQ_LABEL, &qs.pc_offset) < 0) {
        NIC_LOG_ERR("Failed to get PC offset of program: {} label: {}", SQ_PROGRAM, SQ_LABEL);
        return VORTA_RC_ERROR;
    }
    // Copies, because the LIF tag may be added to them while c stays as the driver sent it.
    uint64_t ring_base = c.ring_base, sg_ring_base = c.sg_ring_base, cq_ring_base = c.cq_ring_base;
    if (HostDev()) {
        // An address that names a LIF already would have the engine DMA
        // as that LIF: only the driver's own LIF goes in.
        for (uint64_t *a : {&ring_base, &sg_ring_base, &cq_ring_base}) {
            // The test comes before the OR, so the tag lands on bits known to be 0. For LIF 3,
            // address 0x1000 becomes 0x0030000000001000. An address of 0 is tagged as well.
            if (*a & HOST_LIF_MASK) {
                NIC_LOG_ERR("{}: SQ qid {} address {:#x} carries a LIF tag", name_, c.f.index,
                            *a);
                return VORTA_RC_EINVAL;
            }
            *a |= (hal_lif_info.lif_id << HOST_LIF_SHIFT) & HOST_LIF_MASK;
        }
    }
    // Without the flag the queue is fully set up but disabled, and a later Q_CONTROL enable needs
    // to write just the two enable words.
    const uint16_t enable = (c.f.flags & VOCRY_QINIT_F_ENA) ? SQ_ENABLED : 0;
    qs.b5 = 0x11;
    qs.pid = c.pid;
    qs.ring_base = ring_base;
    qs.sg_ring_base = sg_ring_base;
    qs.ring_size = uint8_t(c.f.ring_size);
    qs.b29 = 0x04;
    qs.b30 = 0x01;
    qs.host_dev = HostDev() ? 1 : 0;
    qs.b34 = 0x01;
    qs.b35 = 0x05;
    qs.enable = enable;
    qs.qavail_addr = hw_qavail_addr;
    qs.cq_ring_base = cq_ring_base;
    // The key range comes from the LIF's own resources, not from the command.
    qs.key_base = res->key_base;
    qs.num_keys = res->num_keys;
    qs.b104 = 6;
    qs.enable2 = enable;
    // The first half, with the enable word the programs look at, lands last.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&qs);
    // The || stops at the first failure: if the second half can't be written, the first half is
    // not attempted and its enable word stays as it was.
    if (qstate_write(addr + SQ_HALF, bytes + SQ_HALF, SQ_HALF, P4PLUS_CACHE_INVALIDATE_TXDMA) !=
            sdk::SDK_RET_OK ||
        qstate_write(addr, bytes, SQ_HALF, P4PLUS_CACHE_INVALIDATE_TXDMA) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to write qstate of SQ qid {}", name_, c.f.index);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

uint32_t
CryptLif::lif_queue_control_action (uint32_t event)
{
    (void)event;
    auto *cmd = static_cast<const vocry_q_control_cmd *>(req);
    // The word printed is DISABLE for any value other than VOCRY_Q_ENABLE, because the value is
    // checked later, in DevcmdQueueControl. The number beside it is what the driver sent.
    NIC_LOG_DEBUG("{}: type {} index {} oper {} ({})", name_, cmd->type, cmd->index, cmd->oper,
                  cmd->oper == VOCRY_Q_ENABLE ? "ENABLE" : "DISABLE");
    status = DevcmdQueueControl(cmd);
    return CRYPT_LIF_EV_NULL;
}

// Enables or disables one queue. The operation is checked first, then the index against the limit
// of the queue's type, and the work goes to the notify service, to SubQueueEnable or
// SubQueueDisable, or into the admin queue's control byte.
uint8_t
CryptLif::DevcmdQueueControl (const vocry_q_control_cmd *cmd)
{
    // With other values refused here, a false enable below can mean nothing but disable.
    if (cmd->oper != VOCRY_Q_DISABLE && cmd->oper != VOCRY_Q_ENABLE) {
        return VORTA_RC_EINVAL;
    }
    const bool enable = cmd->oper == VOCRY_Q_ENABLE;
    // The members not named are zero, which does no harm because the checks used here test the
    // index alone.
    const queue_cmd_fields f = {.type = cmd->type, .index = cmd->index};
    switch (cmd->type) {
    case VOCRY_QTYPE_NOTIFYQ:
        if (uint8_t s = queue_cmd_validate(name_, f,
                                           {{&queue_cmd_fields::index, 0, 1, VORTA_RC_EQID,
                                             "{0}: type {5} bad index {1}"}})) {
            return s;
        }
        // With no notify service there is nothing to switch, and the command still succeeds.
        if (notify_q != nullptr) {
            notify_q->Control(enable);
        }
        return VORTA_RC_SUCCESS;
    case VOCRY_QTYPE_CRYPTOQ:
        if (uint8_t s = queue_cmd_validate(name_, f, {control_qid_check(spec->queue_count)})) {
            return s;
        }
        // A disable can come back as VORTA_RC_EAGAIN when the queue still has work.
        return enable ? SubQueueEnable(cmd->index) : SubQueueDisable(cmd->index);
    case VOCRY_QTYPE_ADMINQ: {
        if (uint8_t s = queue_cmd_validate(name_, f, {control_qid_check(spec->adminq_count)})) {
            return s;
        }
        const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_ADMIN, cmd->index);
        if (addr == 0) {
            NIC_LOG_ERR("{}: Failed to get qstate address for ADMIN index {}", name_, cmd->index);
            return VORTA_RC_ERROR;
        }
        // The control byte is written whole, so the host bit has to be given again even on
        // disable. A host device gets 0xC0 for enable and 0x40 for disable, another device 0x80
        // and 0.
        const uint8_t ctl = (enable ? ADMIN_CTL_ENABLED : 0) | (HostDev() ? ADMIN_CTL_HOST : 0);
        return write_field(addr, ADMIN_CTL_OFF, ctl, P4PLUS_CACHE_INVALIDATE_TXDMA) ==
                       sdk::SDK_RET_OK
                   ? VORTA_RC_SUCCESS
                   : VORTA_RC_ERROR;
    }
    default:
        return VORTA_RC_EQTYPE;
    }
}

// Sets the two enable words and nothing else, so the rest of the state must already have been
// written by DevcmdSubQueueInit. The word in the first half goes last, in the same order as at
// init.
uint8_t
CryptLif::SubQueueEnable (uint32_t qid)
{
    const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_SQ, qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for SQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, SQ_ENABLE2_OFF, SQ_ENABLED, P4PLUS_CACHE_ACTION_ALL);
    write_field(addr, SQ_ENABLE_OFF, SQ_ENABLED, P4PLUS_CACHE_ACTION_ALL);
    return VORTA_RC_SUCCESS;
}

// Disables a queue that has no work left. The indexes are compared for equality alone, so their
// wrapping past 65535 needs no care.
uint8_t
CryptLif::SubQueueDisable (uint32_t qid)
{
    const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_SQ, qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for SQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    const uint16_t p = read_u16(addr + offsetof(crypt_sq_qstate_s, p_index));
    const uint16_t c = read_u16(addr + offsetof(crypt_sq_qstate_s, c_index));
    // With p at 7 and c at 5 the queue is still busy: nothing has been changed yet, and the caller
    // may try again later.
    if (p != c) {
        NIC_LOG_WARN("{}: SQ qid {} is not quiesced, {} != {}", name_, qid, p, c);
        return VORTA_RC_EAGAIN;
    }
    // The reverse of the enable order: the word the programs look at is cleared first.
    write_field(addr, SQ_ENABLE_OFF, uint16_t(0), P4PLUS_CACHE_ACTION_ALL);
    write_field(addr, SQ_ENABLE2_OFF, uint16_t(0), P4PLUS_CACHE_ACTION_ALL);
    return VORTA_RC_SUCCESS;
}

// Takes the queue down without asking whether it is idle, unlike SubQueueDisable. It also clears
// the program offset at byte 0, which SubQueueEnable does not restore, so the queue needs a new
// Q_INIT before it can run again.
uint8_t
CryptLif::SubQueueReset (uint32_t qid)
{
    const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_SQ, qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for SQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, 0, uint8_t(0), P4PLUS_CACHE_ACTION_ALL);
    write_field(addr, SQ_ENABLE_OFF, uint16_t(0), P4PLUS_CACHE_ACTION_ALL);
    write_field(addr, SQ_ENABLE2_OFF, uint16_t(0), P4PLUS_CACHE_ACTION_ALL);
    return VORTA_RC_SUCCESS;
}

// Returns the bytes the LIF writes in an admin queue's state to their reset values, then rings the
// queue's doorbell.
uint8_t
CryptLif::AdminQueueReset (uint32_t qid)
{
    const uint64_t addr = QstateAddr(CRYPT_HW_QTYPE_ADMIN, qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for ADMIN qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, ADMIN_PC_OFF, uint8_t(0), P4PLUS_CACHE_INVALIDATE_TXDMA);
    write_field(addr, ADMIN_COS_OFF, ADMIN_COS_RESET, P4PLUS_CACHE_INVALIDATE_TXDMA);
    // Clears the host bit together with the enable bit, where a Q_CONTROL disable keeps the host
    // bit.
    write_field(addr, ADMIN_CTL_OFF, uint8_t(0), P4PLUS_CACHE_INVALIDATE_TXDMA);
    sdk::asic::pd::asic_db_addr_s db = {uint16_t(hal_lif_info.lif_id), ADMIN_DB_UPD,
                                        uint8_t(CRYPT_HW_QTYPE_ADMIN)};
    // The queue id sits from bit 24 up and the bits below are 0, so queue 2 gives 0x2000000.
    // Widening qid before the shift keeps ids of 256 and above from losing bits.
    sdk::asic::pd::asic_ring_db(&db, uint64_t(qid) << 24);
    return VORTA_RC_SUCCESS;
}

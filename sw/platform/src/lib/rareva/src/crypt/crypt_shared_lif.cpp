// The shared crypto LIF: the crypto engine's response queues, one per ring
// slot, created in the pipeline and programmed when the pipeline comes up.
#include <bit>
#include <cstring>

#include "crypt_lif.hpp"
#include "common/device_fatal.hpp"
#include "common/pstate_record.hpp"
#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/qstate_write.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

// Stored at byte 24 of the queue state that resp_queue_init writes.
const uint8_t crypt_asic_type = 1;

namespace {

using M = CryptSharedLif::machine;
using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;

constexpr uint32_t STAY = CRYPT_LIF_ST_SAME;
constexpr uint64_t PSTATE_VERSION_MAGIC = 1;
constexpr uint32_t LIF_TYPE_CRYPT = 9;
constexpr uint32_t RQ_QTYPE = 0;
constexpr uint32_t QSTATE_SIZE_64 = 1;
// 2^5 is 32 queues, ids 0 to 31, one for each ring slot; it has to agree with CRYPT_RQ_COUNT,
// which bounds the ids that rq_validate accepts.
constexpr uint32_t RQ_COUNT_LOG2 = 5;
constexpr const char *RQ_PROGRAM = "txdma_stage0.bin";
constexpr const char *RQ_LABEL = "cryptodev_symm_rq_stage0";
// Any change between enabled and disabled is a write of this word or of 0; on the card its bytes
// are F1 DE, at offsets 62 and 63.
constexpr uint16_t RQ_ENABLED = 0xDEF1;

// The response queue's state as the engine's P4+ programs read it.
struct __attribute__((packed)) crypt_rq_qstate_s {
    // Comes from the program's label at queue init, and is zeroed by a queue reset.
    uint8_t pc_offset;
    uint8_t rsvd0[4];
    uint8_t b5;    // 0x10
    uint8_t rsvd1[2];
    uint16_t pi;
    uint16_t ci;
    // Sits at offset 12, which is not a multiple of 8, so the struct has to stay packed.
    uint64_t ring_base;
    uint16_t ci2;
    uint8_t log2_ring_size;
    uint8_t b23;    // 7
    uint8_t asic_type;
    uint8_t rsvd2[37];
    uint16_t enable;
};
// The asserts pin the layout: a field added or resized without adjusting the reserved bytes would
// move everything after it away from where the card programs read.
static_assert(sizeof(crypt_rq_qstate_s) == 64);
static_assert(offsetof(crypt_rq_qstate_s, asic_type) == 24);
constexpr uint32_t RQ_ENABLE_OFF = offsetof(crypt_rq_qstate_s, enable);

// A queue command names one of the LIF's response queues, of their one type.
uint8_t
rq_validate (const std::string &lif, uint32_t qtype, uint32_t qid)
{
    // The upper bounds are exclusive: qid 31 passes and 32 gives VORTA_RC_EQID, while any qtype
    // but 0 gives VORTA_RC_EQTYPE.
    return queue_cmd_validate(
        lif, {.type = qtype, .index = qid},
        {{&queue_cmd_fields::index, 0, CRYPT_RQ_COUNT, VORTA_RC_EQID, "{0}: Invalid RQ qid {1}"},
         {&queue_cmd_fields::type, RQ_QTYPE, RQ_QTYPE + 1, VORTA_RC_EQTYPE, nullptr}});
}

// Writes just sizeof(T) bytes and leaves the rest of the queue state as it is. The value's type
// must therefore match the field's width, which is why callers cast their zeros.
template <typename T>
void
write_field (uint64_t qstate, uint32_t offset, T value)
{
    qstate_write(qstate + offset, &value, sizeof(value), P4PLUS_CACHE_ACTION_ALL);
}

// Clears the fields ahead of rsvd and leaves rsvd and what follows untouched. The scheduler
// offsets get UINT32_MAX because 0 would be a usable offset.
void
pstate_init (uint8_t *rec)
{
    auto *p = reinterpret_cast<cryptshlif_pstate_v1_s *>(rec);
    memset(p, 0, offsetof(cryptshlif_pstate_v1_s, rsvd));
    p->version_magic = PSTATE_VERSION_MAGIC;
    p->tx_sched_table_offset = UINT32_MAX;
    p->tx_sched_qgrp_offset = UINT32_MAX;
}

// Describes the record for offload_pstate_xform: its size, the span from name up to rsvd, and the
// function that initialises a record.
constexpr pstate_xform_s PSTATE_XFORM = {
    sizeof(cryptshlif_pstate_v1_s), offsetof(cryptshlif_pstate_v1_s, name),
    offsetof(cryptshlif_pstate_v1_s, rsvd) - offsetof(cryptshlif_pstate_v1_s, name), pstate_init,
    "lif pstate"};

}    // namespace

// The CRYPT_LIF_EV_ANY row is the fallback for events without a row of their own, although it
// stands first. CRYPT_LIF_EV_NULL ends a table; returned from an action, it means that no further
// event follows.
const M::entry_s CryptSharedLif::lif_initial_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptSharedLif::reject_action, STAY},
    {CRYPT_LIF_EV_CREATE, &CryptSharedLif::lif_create_action, CRYPT_LIF_ST_WAIT_HAL},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// Until the pipeline is up, queue commands are answered with a retry status instead of a
// rejection.
const M::entry_s CryptSharedLif::lif_wait_hal_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptSharedLif::eagain_action, STAY},
    {CRYPT_LIF_EV_HAL_UP, &CryptSharedLif::lif_hal_up_action, CRYPT_LIF_ST_PRE_INIT},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// INIT and RESTORE are raised by lif_hal_up_action, not from outside. RESET does nothing here, as
// no queue has been programmed in this state.
const M::entry_s CryptSharedLif::lif_pre_init_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptSharedLif::reject_action, STAY},
    {CRYPT_LIF_EV_INIT, &CryptSharedLif::lif_init_action, CRYPT_LIF_ST_RUNNING},
    {CRYPT_LIF_EV_RESTORE, &CryptSharedLif::lif_restore_action, CRYPT_LIF_ST_RUNNING},
    {CRYPT_LIF_EV_RESET, &CryptSharedLif::null_action, STAY},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// The one state that accepts queue commands. RESET goes back to PRE_INIT, from which INIT or
// RESTORE is needed before queues work again.
const M::entry_s CryptSharedLif::lif_running_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptSharedLif::reject_action, STAY},
    {CRYPT_LIF_EV_QUEUE_INIT, &CryptSharedLif::lif_queue_init_action, STAY},
    {CRYPT_LIF_EV_QUEUE_CONTROL, &CryptSharedLif::lif_queue_control_action, STAY},
    {CRYPT_LIF_EV_QUEUE_RESET, &CryptSharedLif::lif_queue_reset_action, STAY},
    {CRYPT_LIF_EV_RESET, &CryptSharedLif::lif_reset_action, CRYPT_LIF_ST_PRE_INIT},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};

// One machine serves all instances, since the state itself lives in the object and is passed to
// run().
const CryptSharedLif::machine &
CryptSharedLif::fsm (void)
{
    // The tables carry no state number, so their order here must follow the numbering of the
    // states.
    static const M::entry_s *const tables[] = {lif_initial_ev_table, lif_wait_hal_ev_table,
                                               lif_pre_init_ev_table, lif_running_ev_table};
    static const machine m({crypt_lif_state_names, CRYPT_LIF_ST_MAX, crypt_lif_event_names,
                            CRYPT_LIF_EV_MAX},
                           tables);
    return m;
}

// Handed to pstate_record_load by LoadPState, to convert a record saved by another module version.
sdk::sdk_ret_t
cryptshlif_pstate_v1_s::xform (const char *name, module_version_t curr, module_version_t prev,
                               sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store)
{
    return offload_pstate_xform(PSTATE_XFORM, name, curr, prev, to_store, from_store);
}

// The LIF's own name carries its id, as in "mcrypt_common/lif5", and is also the key of its saved
// record; the name given to the pipeline is the bare one. Nothing is created on the card until
// HAL-up.
CryptSharedLif::CryptSharedLif (CryptDev &device, uint32_t lif_id) :
    BaseLif(std::string(CRYPT_SHARED_LIF_NAME) + "/lif" + std::to_string(lif_id))
{
    host_ = device.Host();
    pd = device.Pd();
    dev_api = device.DevApi();
    hal_lif_info.lif_id = lif_id;
    hal_lif_info.type = LIF_TYPE_CRYPT;
    hal_lif_info.tx_sched_table_offset = UINT32_MAX;
    hal_lif_info.tx_sched_qgrp_offset = UINT32_MAX;
    strncpy(hal_lif_info.name, CRYPT_SHARED_LIF_NAME, sizeof(hal_lif_info.name) - 1);
    // Builds the static machine now rather than at the first event.
    fsm();
}

CryptSharedLif::~CryptSharedLif() = default;

// The one way into the state machine. Actions take their argument from queue_req and leave their
// result in status, so both are set before the run, and the record is dropped afterwards. The
// caller keeps ownership of rec, which must have the type that the event's action casts it to.
uint8_t
CryptSharedLif::raise (crypt_lif_event_t event, void *rec)
{
    queue_req = rec;
    status = 0;
    fsm().run(*this, state, prev_state, event, &CryptSharedLif::reject_action);
    queue_req = nullptr;
    return status;
}

void
CryptSharedLif::InitPState (void)
{
    pstate = static_cast<cryptshlif_pstate_v1_s *>(
        pstate_record_create(host_, name_, sizeof(cryptshlif_pstate_v1_s)));
    pstate_init(reinterpret_cast<uint8_t *>(pstate));
    // pstate_init has just zeroed the name, so copying one byte less than its size keeps it
    // terminated.
    strncpy(pstate->name, name_.c_str(), sizeof(pstate->name) - 1);
    NIC_LOG_INFO("{}: Pstate created with version_magic: {}", name_,
                 uint64_t(pstate->version_magic));
}

// Falls back to a fresh record when none can be loaded, so pstate is set either way and HAL-up
// then takes the INIT path.
void
CryptSharedLif::LoadPState (void)
{
    pstate = static_cast<cryptshlif_pstate_v1_s *>(
        pstate_record_load(host_, name_, &cryptshlif_pstate_v1_s::xform));
    if (pstate == nullptr) {
        InitPState();
    }
}

void
CryptSharedLif::Init (void)
{
    InitPState();
    raise(CRYPT_LIF_EV_CREATE, nullptr);
}

// Starts from a new record, so unlike UpgradeStatefulInit it restores nothing from before.
void
CryptSharedLif::UpgradeRecoveryInit (void)
{
    NIC_LOG_INFO("{}: Recovery mode", name_);
    InitPState();
    raise(CRYPT_LIF_EV_CREATE, nullptr);
}

// The loaded record must be in place before HAL-up, when its lif_init flag decides between
// restoring the LIF and creating it.
void
CryptSharedLif::UpgradeStatefulInit (void)
{
    NIC_LOG_INFO("{}: Stateful init", name_);
    LoadPState();
    raise(CRYPT_LIF_EV_CREATE, nullptr);
}

// HAL-down raises no event, so the LIF keeps its state and its queues.
void
CryptSharedLif::HalEventHandler (bool up)
{
    if (up) {
        raise(CRYPT_LIF_EV_HAL_UP, nullptr);
    }
}

sdk::sdk_ret_t
CryptSharedLif::LifReset (bool)
{
    return sdk::sdk_ret_t(raise(CRYPT_LIF_EV_RESET, nullptr));
}

// rec is a crypt_shared_lif_queue_init_t and is also an output: on success its qstate_addr holds
// the queue state's address. Outside RUNNING the call returns an error and leaves rec alone.
uint8_t
CryptSharedLif::QueueInit (void *rec)
{
    return raise(CRYPT_LIF_EV_QUEUE_INIT, rec);
}

uint8_t
CryptSharedLif::QueueControl (void *rec)
{
    return raise(CRYPT_LIF_EV_QUEUE_CONTROL, rec);
}

uint8_t
CryptSharedLif::QueueReset (void *rec)
{
    return raise(CRYPT_LIF_EV_QUEUE_RESET, rec);
}

// Only describes the LIF, with one queue type of 32 response queues; the pipeline learns of it at
// HAL-up, through lif_init_action or lif_restore_action.
uint32_t
CryptSharedLif::lif_create_action (uint32_t event)
{
    (void)event;
    hal_lif_info.queue_info[RQ_QTYPE] = {RQ_QTYPE, QSTATE_SIZE_64, RQ_COUNT_LOG2, 0, {}};
    hal_lif_info.lif_state = 1;
    return CRYPT_LIF_EV_NULL;
}

// Chains straight into the next event. The machine has moved to PRE_INIT by the time it handles
// that event, which matters because WAIT_HAL has no row for INIT or RESTORE.
uint32_t
CryptSharedLif::lif_hal_up_action (uint32_t event)
{
    (void)event;
    status = 0;
    return pstate->lif_init ? CRYPT_LIF_EV_RESTORE : CRYPT_LIF_EV_INIT;
}

uint32_t
CryptSharedLif::lif_init_action (uint32_t event)
{
    (void)event;
    if (LifInit() != 0) {
        status = VORTA_RC_ERROR;
        // RESET is handled in RUNNING, the row's next state, and takes the LIF back to PRE_INIT.
        return CRYPT_LIF_EV_RESET;
    }
    // Records what LifInit was given, which lif_restore_action needs after a stateful restart.
    // lif_init is set last, once the fields it vouches for are filled.
    pstate->tx_sched_table_offset = hal_lif_info.tx_sched_table_offset;
    pstate->tx_sched_num_table_entries = hal_lif_info.tx_sched_num_table_entries;
    pstate->tx_sched_qgrp_offset = hal_lif_info.tx_sched_qgrp_offset;
    pstate->tx_sched_qgrp_num_entries = hal_lif_info.tx_sched_qgrp_num_entries;
    pstate->qstate_mem_address = hal_lif_info.qstate_mem_address;
    pstate->qstate_mem_size = hal_lif_info.qstate_mem_size;
    pstate->lif_init = 1;
    return CRYPT_LIF_EV_NULL;
}

// Rebuilds the LIF from the saved record with the scheduler and queue state placement it had
// before. The queue states themselves are not written here.
uint32_t
CryptSharedLif::lif_restore_action (uint32_t event)
{
    (void)event;
    hal_lif_info.tx_sched_table_offset = pstate->tx_sched_table_offset;
    hal_lif_info.tx_sched_num_table_entries = pstate->tx_sched_num_table_entries;
    hal_lif_info.tx_sched_qgrp_offset = pstate->tx_sched_qgrp_offset;
    hal_lif_info.tx_sched_qgrp_num_entries = pstate->tx_sched_qgrp_num_entries;
    hal_lif_info.qstate_mem_address = pstate->qstate_mem_address;
    hal_lif_info.qstate_mem_size = pstate->qstate_mem_size;
    // The LIF was already created by this process, so copying the fields back is enough.
    if (lif_initialized) {
        status = 0;
        return CRYPT_LIF_EV_NULL;
    }
    queue_info qinfo[sdk::platform::LIF_NUM_QTYPES];
    memcpy(qinfo, hal_lif_info.queue_info, sizeof(qinfo));
    // Claims the recorded memory before the LIF is created, so that the LIF keeps its old queue
    // state addresses.
    if (pd->reserve_qstate(qinfo, &hal_lif_info, coses) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to reserve the recorded queue states at {:#x}", name_,
                    uint64_t(hal_lif_info.qstate_mem_address));
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to create LIF", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init LIF", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    NIC_LOG_INFO("{}: restored", name_);
    lif_initialized = true;
    status = 0;
    return CRYPT_LIF_EV_NULL;
}

// Goes on past a queue that fails, so one bad address does not leave the others enabled. Status is
// touched only on failure, which also preserves an error set by the init or restore action that
// led here.
uint32_t
CryptSharedLif::lif_reset_action (uint32_t event)
{
    (void)event;
    for (uint32_t q = 0; q < CRYPT_RQ_COUNT; q++) {
        uint8_t s = resp_queue_reset(q);
        if (s != VORTA_RC_SUCCESS) {
            status = s;
        }
    }
    // With the flag clear, a later start creates the LIF anew instead of restoring it.
    pstate->lif_init = 0;
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptSharedLif::lif_queue_init_action (uint32_t event)
{
    (void)event;
    auto *rec = static_cast<crypt_shared_lif_queue_init_t *>(queue_req);
    NIC_LOG_DEBUG("{}: qtype {} qid {} ring_size {}", name_, rec->qtype, rec->qid,
                  rec->ring_size);
    // Validation comes first because the qid is used to look up the address of the state that gets
    // written.
    status = rq_validate(name_, rec->qtype, rec->qid);
    if (status == VORTA_RC_SUCCESS) {
        status = resp_queue_init(rec);
    }
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptSharedLif::lif_queue_control_action (uint32_t event)
{
    (void)event;
    auto *rec = static_cast<crypt_shared_lif_queue_control_t *>(queue_req);
    NIC_LOG_DEBUG("{}: qtype {} qid {} enable_sense {}", name_, rec->qtype, rec->qid,
                  rec->enable_sense);
    status = rq_validate(name_, rec->qtype, rec->qid);
    if (status == VORTA_RC_SUCCESS) {
        // Any nonzero enable_sense enables the queue.
        status = rec->enable_sense ? resp_queue_enable(rec->qid) : resp_queue_disable(rec->qid);
    }
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptSharedLif::lif_queue_reset_action (uint32_t event)
{
    (void)event;
    auto *rec = static_cast<crypt_shared_lif_queue_reset_t *>(queue_req);
    NIC_LOG_DEBUG("{}: qtype {} qid {}", name_, rec->qtype, rec->qid);
    status = rq_validate(name_, rec->qtype, rec->qid);
    if (status == VORTA_RC_SUCCESS) {
        status = resp_queue_reset(rec->qid);
    }
    return CRYPT_LIF_EV_NULL;
}

// Turns the LIF manager's signed result into an address, with 0 for a failed lookup, which callers
// must check before writing.
uint64_t
CryptSharedLif::QstateAddr (uint32_t qid) const
{
    int64_t addr = pd->lm_->get_lif_qstate_addr(LifId(), RQ_QTYPE, qid);
    return sdk::platform::utils::lif_qstate_addr_valid(addr) ? uint64_t(addr) : 0;
}

// Builds the whole 64-byte state in memory and writes it at once, already enabled, so the queue
// needs no separate enable command.
uint8_t
CryptSharedLif::resp_queue_init (crypt_shared_lif_queue_init_t *rec)
{
    const uint64_t addr = QstateAddr(rec->qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate address for RQ qid {}", name_, rec->qid);
        return VORTA_RC_ERROR;
    }
    // Handed back for the ring's qprop record.
    rec->qstate_addr = addr;
    crypt_rq_qstate_s qs{};
    if (sdk::asic::get_pc_offset(pd->pinfo_, RQ_PROGRAM, RQ_LABEL, &qs.pc_offset) < 0) {
        NIC_LOG_ERR("Failed to get PC offset of program: {} label: {}", RQ_PROGRAM, RQ_LABEL);
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("{}: qtype {} qid {} ring_size {} rq_ring_base {:#x}", name_, 0, rec->qid,
                  rec->ring_size, rec->rq_ring_base);
    qs.b5 = 0x10;
    qs.pi = rec->pi;
    qs.ci = rec->ci;
    qs.ring_base = rec->rq_ring_base;
    qs.ci2 = rec->ci;
    // Rounded down to a power of two: 64 has a bit width of 7 and gives 6, and 100 gives 6 as
    // well. Size 0 is handled apart because 0 - 1 would be stored as 255.
    qs.log2_ring_size = rec->ring_size == 0 ? 0 : uint8_t(std::bit_width(rec->ring_size) - 1);
    qs.b23 = 7;
    qs.asic_type = crypt_asic_type;
    qs.enable = RQ_ENABLED;
    return qstate_write(addr, &qs, sizeof(qs), P4PLUS_CACHE_INVALIDATE_TXDMA) == sdk::SDK_RET_OK
               ? VORTA_RC_SUCCESS
               : VORTA_RC_ERROR;
}

// Rewrites just the enable word, so the queue must have been set up by resp_queue_init before.
uint8_t
CryptSharedLif::resp_queue_enable (uint32_t qid)
{
    const uint64_t addr = QstateAddr(qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for RQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, RQ_ENABLE_OFF, RQ_ENABLED);
    return VORTA_RC_SUCCESS;
}

// Indices, ring base and program offset stay in place, so resp_queue_enable can undo this.
uint8_t
CryptSharedLif::resp_queue_disable (uint32_t qid)
{
    const uint64_t addr = QstateAddr(qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for RQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, RQ_ENABLE_OFF, uint16_t(0));
    return VORTA_RC_SUCCESS;
}

// Clears the program offset as well as the enable word. Enabling alone does not bring the queue
// back afterwards; it takes a new QueueInit.
uint8_t
CryptSharedLif::resp_queue_reset (uint32_t qid)
{
    const uint64_t addr = QstateAddr(qid);
    if (addr == 0) {
        NIC_LOG_ERR("{}: Failed to get qstate addr for RQ qid {}", name_, qid);
        return VORTA_RC_ERROR;
    }
    write_field(addr, 0, uint8_t(0));
    write_field(addr, RQ_ENABLE_OFF, uint16_t(0));
    return VORTA_RC_SUCCESS;
}

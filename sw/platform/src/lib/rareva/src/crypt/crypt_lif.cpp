// The crypto LIF: its machine, its start paths and persistent record, the
// command entries, and the identity, attribute, init, restore and reset
// actions. The queue and key actions are in crypt_lif_queues.cpp and
// crypt_lif_keys.cpp.
#include "crypt_lif.hpp"

#include <bit>
#include <cstring>

#include "adminq/adminq.hpp"
#include "common/device_fatal.hpp"
#include "common/pstate_record.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

// Runs one crypto LIF as a state machine, from creation through waiting for the HAL and waiting
// for the driver's init to running. A start path creates or loads the persistent record and raises
// the create event; later events come from the HAL, from device resets and from commands.
// CmdHandler turns an opcode into an event and leaves the command's buffers in members, where the
// actions find them and set `status`. An action may return a further event, which is handled in
// the state its table row leads to. The record keeps what a later process needs to restore a
// running LIF.
constexpr uint64_t PSTATE_VERSION_MAGIC = 1;
constexpr uint32_t LIF_TYPE_CRYPT = 9;
constexpr uint32_t QSTATE_SIZE_128 = 2;
constexpr uint32_t CHIP_TYPE2_QUEUES_LOG2 = 3;
constexpr uint16_t ADMIN_SVC_RING_ENTRIES = 16;
constexpr uint16_t NOTIFY_RING_ENTRIES = 64;
constexpr uint32_t PSTATE_NAME_LEN = 15;

using M = CryptLif::machine;
constexpr uint32_t STAY = CRYPT_LIF_ST_SAME;

// Bits 0-15 of the LIF id: what the queue services take.
uint16_t
lif16 (uint64_t lif_id)
{
    return uint16_t(lif_id);
}

// Rounds up, so that the power of two holds the whole count: 5 and 8 both give 3, while 0 and 1
// give 0.
uint32_t
ceil_log2 (uint32_t count)
{
    return count <= 1 ? 0 : uint32_t(std::bit_width(count - 1));
}

// At most 15 bytes go into the zeroed 16-byte field, so the last byte stays null. A longer name is
// cut, and a null pointer leaves the field empty.
void
copy_name15 (char (&field)[16], const char *name)
{
    memset(field, 0, sizeof(field));
    if (name != nullptr) {
        memcpy(field, name, strnlen(name, PSTATE_NAME_LEN));
    }
}

// Clears the part before `rsvd1` and the admin queue's part separately; other bytes from `rsvd1`
// on are left as they were. The two scheduler offsets start at the same value the constructor
// gives `hal_lif_info`.
void
pstate_init (uint8_t *rec)
{
    auto *p = reinterpret_cast<cryptlif_pstate_v1_s *>(rec);
    memset(p, 0, offsetof(cryptlif_pstate_v1_s, rsvd1));
    memset(p->adminq_pstate, 0, sizeof(p->adminq_pstate));
    p->version_magic = PSTATE_VERSION_MAGIC;
    p->tx_sched_table_offset = UINT32_MAX;
    p->tx_sched_qgrp_offset = UINT32_MAX;
}

// The span runs from `name` up to, but not including, `rsvd2`, so the fields between them are
// covered and `rsvd2` itself is not.
constexpr pstate_xform_s PSTATE_XFORM = {
    sizeof(cryptlif_pstate_v1_s), offsetof(cryptlif_pstate_v1_s, name),
    offsetof(cryptlif_pstate_v1_s, rsvd2) - offsetof(cryptlif_pstate_v1_s, name), pstate_init,
    "lif pstate"};

}    // namespace

const char *const crypt_lif_state_names[CRYPT_LIF_ST_MAX] = {
    "CRYPT_LIF_ST_INITIAL", "CRYPT_LIF_ST_WAIT_HAL", "CRYPT_LIF_ST_PRE_INIT",
    "CRYPT_LIF_ST_RUNNING"};

// The names must stand in the order of the event enum. The size comes from CRYPT_LIF_EV_MAX, so an
// event added to the enum without a name here would leave a null entry and not fail to build.
const char *const crypt_lif_event_names[CRYPT_LIF_EV_MAX] = {
    "CRYPT_LIF_EV_NULL",           "CRYPT_LIF_EV_ANY",
    "CRYPT_LIF_EV_CREATE",         "CRYPT_LIF_EV_HAL_UP",
    "CRYPT_LIF_EV_IDENTIFY",       "CRYPT_LIF_EV_INIT",
    "CRYPT_LIF_EV_RESTORE",        "CRYPT_LIF_EV_SETATTR",
    "CRYPT_LIF_EV_GETATTR",        "CRYPT_LIF_EV_RESET",
    "CRYPT_LIF_EV_QUEUE_IDENTIFY", "CRYPT_LIF_EV_QUEUE_INIT",
    "CRYPT_LIF_EV_QUEUE_CONTROL",  "CRYPT_LIF_EV_QUEUE_RESET",
    "CRYPT_LIF_EV_SESSION_INIT",   "CRYPT_LIF_EV_SESSION_CONTROL"};

// An opcode missing from this map is answered with VORTA_RC_EOPCODE. NOP is listed with the null
// event, so CmdHandler lets it succeed without running the machine in any state.
const std::map<uint32_t, crypt_lif_event_t> &
crypt_lif_opcode_events (void)
{
    static const std::map<uint32_t, crypt_lif_event_t> map = {
        {VOCRY_CMD_NOP, CRYPT_LIF_EV_NULL},
        {VOCRY_CMD_LIF_IDENTIFY, CRYPT_LIF_EV_IDENTIFY},
        {VOCRY_CMD_LIF_INIT, CRYPT_LIF_EV_INIT},
        {VOCRY_CMD_LIF_RESET, CRYPT_LIF_EV_RESET},
        {VOCRY_CMD_LIF_GETATTR, CRYPT_LIF_EV_GETATTR},
        {VOCRY_CMD_LIF_SETATTR, CRYPT_LIF_EV_SETATTR},
        {VOCRY_CMD_Q_IDENTIFY, CRYPT_LIF_EV_QUEUE_IDENTIFY},
        {VOCRY_CMD_Q_INIT, CRYPT_LIF_EV_QUEUE_INIT},
        {VOCRY_CMD_Q_CONTROL, CRYPT_LIF_EV_QUEUE_CONTROL},
        {VOCRY_CMD_SESS_CONTROL, CRYPT_LIF_EV_SESSION_CONTROL},
    };
    return map;
}
// Built before main runs, as the page's first command may come at once.
static const auto &opcode_events_at_start = crypt_lif_opcode_events();

// Each row gives an event, its action and the next state. The ANY row answers events without a row
// of their own, and the null row ends the table.
const M::entry_s CryptLif::lif_initial_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptLif::reject_action, STAY},
    {CRYPT_LIF_EV_CREATE, &CryptLif::lif_create_action, CRYPT_LIF_ST_WAIT_HAL},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// Other events go to `eagain_action` here, while the other three tables use `reject_action`. Reset
// does nothing in this state, since no queue has been initialised yet.
const M::entry_s CryptLif::lif_wait_hal_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptLif::eagain_action, STAY},
    {CRYPT_LIF_EV_HAL_UP, &CryptLif::lif_hal_up_action, CRYPT_LIF_ST_PRE_INIT},
    {CRYPT_LIF_EV_IDENTIFY, &CryptLif::lif_identify_action, STAY},
    {CRYPT_LIF_EV_RESET, &CryptLif::null_action, STAY},
    {CRYPT_LIF_EV_QUEUE_IDENTIFY, &CryptLif::lif_queue_identify_action, STAY},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// Init and restore both lead to the running state even when their action fails. The action then
// returns a reset event, which the running table handles with `lif_reset_action`, and the LIF is
// back in this state.
const M::entry_s CryptLif::lif_pre_init_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptLif::reject_action, STAY},
    {CRYPT_LIF_EV_INIT, &CryptLif::lif_init_action, CRYPT_LIF_ST_RUNNING},
    {CRYPT_LIF_EV_RESTORE, &CryptLif::lif_restore_action, CRYPT_LIF_ST_RUNNING},
    {CRYPT_LIF_EV_IDENTIFY, &CryptLif::lif_identify_action, STAY},
    {CRYPT_LIF_EV_RESET, &CryptLif::null_action, STAY},
    {CRYPT_LIF_EV_QUEUE_IDENTIFY, &CryptLif::lif_queue_identify_action, STAY},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};
// Init is accepted here too: `lif_reinit_action` tears the LIF down, the state becomes PRE_INIT,
// and the init event it returns is handled there, which leads back to running.
const M::entry_s CryptLif::lif_running_ev_table[] = {
    {CRYPT_LIF_EV_ANY, &CryptLif::reject_action, STAY},
    {CRYPT_LIF_EV_INIT, &CryptLif::lif_reinit_action, CRYPT_LIF_ST_PRE_INIT},
    {CRYPT_LIF_EV_IDENTIFY, &CryptLif::lif_identify_action, STAY},
    {CRYPT_LIF_EV_QUEUE_IDENTIFY, &CryptLif::lif_queue_identify_action, STAY},
    {CRYPT_LIF_EV_SETATTR, &CryptLif::lif_setattr_action, STAY},
    {CRYPT_LIF_EV_GETATTR, &CryptLif::lif_getattr_action, STAY},
    {CRYPT_LIF_EV_QUEUE_INIT, &CryptLif::lif_queue_init_action, STAY},
    {CRYPT_LIF_EV_QUEUE_CONTROL, &CryptLif::lif_queue_control_action, STAY},
    {CRYPT_LIF_EV_SESSION_CONTROL, &CryptLif::lif_session_ctl_action, STAY},
    {CRYPT_LIF_EV_RESET, &CryptLif::lif_reset_action, CRYPT_LIF_ST_PRE_INIT},
    {CRYPT_LIF_EV_NULL, nullptr, 0},
};

// One machine serves all LIFs; what differs between them, `state` and `prev_state`, lives in each
// object. The tables must be listed in the order of the state enum.
const CryptLif::machine &
CryptLif::fsm (void)
{
    static const M::entry_s *const tables[] = {lif_initial_ev_table, lif_wait_hal_ev_table,
                                               lif_pre_init_ev_table, lif_running_ev_table};
    static const machine m({crypt_lif_state_names, CRYPT_LIF_ST_MAX, crypt_lif_event_names,
                            CRYPT_LIF_EV_MAX},
                           tables);
    return m;
}

sdk::sdk_ret_t
cryptlif_pstate_v1_s::xform (const char *name, module_version_t curr, module_version_t prev,
                             sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store)
{
    return offload_pstate_xform(PSTATE_XFORM, name, curr, prev, to_store, from_store);
}

CryptLif::CryptLif (CryptDev &device, crypt_lif_res_t *lif_res, struct ev_loop *ev_loop) :
    BaseLif(device.Name() + "/lif" + std::to_string(lif_res->lif_id)), dev(&device),
    res(lif_res), spec(&device.Spec()), loop(ev_loop)
{
    if (res->index != 0) {
        device_fatal("{}: res->index == 0", name_);
    }
    pd = device.Pd();
    dev_api = device.DevApi();
    hal_lif_info.lif_id = res->lif_id;
    hal_lif_info.type = LIF_TYPE_CRYPT;
    hal_lif_info.tx_sched_table_offset = UINT32_MAX;
    hal_lif_info.tx_sched_qgrp_offset = UINT32_MAX;
    strncpy(hal_lif_info.name, spec->name.c_str(), sizeof(hal_lif_info.name) - 1);
    // Builds the shared machine now, ahead of the first event.
    fsm();
}

CryptLif::~CryptLif()
{
    crypt_key_accum_reset();
    // The services poll the loop with this LIF as their object: they go
    // with it.
    delete admin_q;
    delete notify_q;
}

// The members `state` and `prev_state` are handed to the machine here, so events should be raised
// through this method and not by setting the state directly.
void
CryptLif::lif_state_machine (crypt_lif_event_t event)
{
    fsm().run(*this, state, prev_state, event, &CryptLif::reject_action);
}

void
CryptLif::InitPState (void)
{
    pstate = static_cast<cryptlif_pstate_v1_s *>(
        pstate_record_create(dev->Host(), name_, sizeof(cryptlif_pstate_v1_s)));
    pstate_init(reinterpret_cast<uint8_t *>(pstate));
    // Both names start as the LIF's own, written after pstate_init because that clears the record.
    // `hal_name_set` stays 0, so a restore does not apply this name to the HAL.
    copy_name15(pstate->name, name_.c_str());
    copy_name15(pstate->hal_name, name_.c_str());
    NIC_LOG_INFO("{}: lif pstate created with version_magic: {}", name_,
                 uint64_t(pstate->version_magic));
}

// Without a saved record the new one has `lif_init` at 0, so a stateful start then waits for the
// driver's init as a fresh one does.
void
CryptLif::LoadPState (void)
{
    pstate = static_cast<cryptlif_pstate_v1_s *>(
        pstate_record_load(dev->Host(), name_, &cryptlif_pstate_v1_s::xform));
    if (pstate == nullptr) {
        InitPState();
    }
}

void
CryptLif::Init (void)
{
    InitPState();
    NIC_LOG_DEBUG("{}: Using HW keys {}..{}", name_, res->key_base,
                  res->key_base + res->num_keys - 1);
    hw_qavail_addr = dev->GetHwQAvailAddr();
    NIC_LOG_DEBUG("{}: Using HW qavail at {:#x}", name_, hw_qavail_addr);
    lif_state_machine(CRYPT_LIF_EV_CREATE);
}

void
CryptLif::UpgradeRecoveryInit (void)
{
    NIC_LOG_INFO("{}: Recovery mode", name_);
    InitPState();
    hw_qavail_addr = dev->GetHwQAvailAddr();
    NIC_LOG_DEBUG("{}: Using HW qavail at {:#x}", name_, hw_qavail_addr);
    lif_state_machine(CRYPT_LIF_EV_CREATE);
}

// Differs from the other starts in loading the old record. Nothing is restored yet: that happens
// once the HAL is up, if the record says the LIF was initialised.
void
CryptLif::UpgradeStatefulInit (void)
{
    NIC_LOG_INFO("{}: Stateful init", name_);
    LoadPState();
    hw_qavail_addr = dev->GetHwQAvailAddr();
    NIC_LOG_DEBUG("{}: Using HW qavail at {:#x}", name_, hw_qavail_addr);
    lif_state_machine(CRYPT_LIF_EV_CREATE);
}

void
CryptLif::HalEventHandler (bool up)
{
    // HAL down leaves the LIF in its state. Only the waiting state has a row for HAL up, so a
    // repeated up event falls to the ANY row of the current state.
    if (up) {
        lif_state_machine(CRYPT_LIF_EV_HAL_UP);
    }
}

sdk::sdk_ret_t
CryptLif::LifReset (bool)
{
    // Cleared first because `status` keeps the last command's result, and a reset that succeeds
    // need not write it.
    status = 0;
    lif_state_machine(CRYPT_LIF_EV_RESET);
    return sdk::sdk_ret_t(status);
}

uint8_t
CryptLif::CmdHandler (void *cmd, void *cmd_data, void *comp, void *comp_data, bool quiet)
{
    // The opcode is the first byte of the command, whatever its type.
    const uint8_t opcode = *static_cast<uint8_t *>(cmd);
    if (!quiet) {
        NIC_LOG_DEBUG("{}: Handling cmd: {}", name_, crypt_dev_opcode_str(opcode));
    }
    status = 0;
    // The actions take only an event number, so the buffers reach them through these members,
    // which are valid for this one command.
    req = cmd, req_data = cmd_data, resp = comp, resp_data = comp_data;
    const auto &map = crypt_lif_opcode_events();
    auto it = map.find(opcode);
    if (it == map.end()) {
        NIC_LOG_ERR("{}: Unknown Opcode {}", name_, opcode);
        status = VORTA_RC_EOPCODE;
    } else if (it->second != CRYPT_LIF_EV_NULL) {
        lif_state_machine(it->second);
    }
    *static_cast<uint8_t *>(comp) = status;
    if (!quiet) {
        NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", name_, crypt_dev_opcode_str(opcode), status);
    }
    // Cleared so that a later event without a command, such as HAL up, does not find buffers that
    // belong to a finished one.
    req = req_data = resp = resp_data = nullptr;
    return status;
}

// The callback given to the admin queue, which hands the LIF back as `obj`.
void
CryptLif::AdminCmdHandler (void *obj, void *cmd, void *cmd_data, void *comp, void *comp_data)
{
    auto *lif = static_cast<CryptLif *>(obj);
    // Key commands leave no trace in the log.
    if (*static_cast<uint8_t *>(cmd) == VOCRY_CMD_SESS_CONTROL) {
        lif->CmdHandler(cmd, cmd_data, comp, comp_data, true);
        return;
    }
    rareva_api_trace("AdminCmd");
    lif->CmdHandler(cmd, cmd_data, comp, comp_data, false);
    rareva_api_trace("AdminCmd End");
}

uint32_t
CryptLif::lif_create_action (uint32_t event)
{
    (void)event;
    // Queue counts are given as logarithms, rounded up: a `queue_count` of 5 becomes 3, room for 8
    // queues. The notify type has a fixed 3, so 8 queues as well.
    hal_lif_info.queue_info[CRYPT_HW_QTYPE_SQ] = {CRYPT_HW_QTYPE_SQ, QSTATE_SIZE_128,
                                                  ceil_log2(spec->queue_count), 0, {}};
    hal_lif_info.queue_info[CRYPT_HW_QTYPE_ADMIN] = {CRYPT_HW_QTYPE_ADMIN, QSTATE_SIZE_128,
                                                     ceil_log2(spec->adminq_count), 0, {}};
    hal_lif_info.queue_info[CRYPT_HW_QTYPE_NOTIFY] = {CRYPT_HW_QTYPE_NOTIFY, QSTATE_SIZE_128,
                                                      CHIP_TYPE2_QUEUES_LOG2, 0, {}};
    hal_lif_info.lif_state = 1;
    // Only the object is made here. Its service starts in `lif_init_action` or
    // `lif_restore_action`, as it needs queue state addresses that are known only once the LIF
    // exists in the HAL. Both of its rings use queues of the notify type.
    admin_q = new AdminQ(name_.c_str(), lif16(hal_lif_info.lif_id), CRYPT_HW_QTYPE_NOTIFY,
                         CRYPT_ADMIN_SVC_REQ_QID, ADMIN_SVC_RING_ENTRIES, CRYPT_HW_QTYPE_NOTIFY,
                         CRYPT_ADMIN_SVC_RESP_QID, ADMIN_SVC_RING_ENTRIES, res->intr_base,
                         AdminCmdHandler, this, loop, HostDev(), nullptr, true);
    // A record of an earlier process may name only the admin queues the
    // driver can set up on this LIF.
    admin_q->SetQueueStateMap([this](uint32_t qid) -> int64_t {
        // A queue id beyond the admin queues gives -1 and not the address of another queue's
        // state.
        return qid < spec->adminq_count
                   ? pd->lm_->get_lif_qstate_addr(uint32_t(hal_lif_info.lif_id),
                                                  CRYPT_HW_QTYPE_ADMIN, qid)
                   : -1;
    });
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptLif::lif_hal_up_action (uint32_t event)
{
    (void)event;
    status = 0;
    if (notify_q == nullptr) {
        notify_q = new NotifyQ(name_, lif16(hal_lif_info.lif_id), CRYPT_HW_QTYPE_NOTIFY, 0,
                               NOTIFY_RING_ENTRIES, res->intr_base, HostDev(), nullptr, 0);
    }
    // A record with `lif_init` set moves the LIF straight on to restore, without the driver.
    // Otherwise it stays in PRE_INIT until the driver sends init.
    return pstate->lif_init ? CRYPT_LIF_EV_RESTORE : CRYPT_LIF_EV_NULL;
}

// Answers from the spec and the reserved resources alone, so it also works while the HAL is still
// down.
uint32_t
CryptLif::lif_identify_action (uint32_t event)
{
    (void)event;
    auto *cmd = static_cast<const vocry_lif_identify_cmd *>(req);
    if (cmd->ver != VOCRY_IDENTITY_VERSION) {
        NIC_LOG_ERR("{}: unsupported version {}", name_, cmd->ver);
        status = VORTA_RC_EVERSION;
        return CRYPT_LIF_EV_NULL;
    }
    vocry_lif_identity id{};
    id.capabilities = VOCRY_LIF_CAPABILITIES;
    id.version = VOCRY_IDENTITY_VERSION;
    id.hw_lif_id = uint8_t(hal_lif_info.lif_id);
    id.num_keys = res->num_keys;
    id.config_features = VOCRY_LIF_CAPABILITIES;
    id.queue_count[VOCRY_QTYPE_ADMINQ] = 1;
    id.queue_count[VOCRY_QTYPE_NOTIFYQ] = 1;
    id.queue_count[VOCRY_QTYPE_CRYPTOQ] = spec->queue_count;
    memcpy(resp_data, &id, sizeof(id));
    static_cast<vorta_dev_cmd_comp *>(resp)->ver = VOCRY_IDENTITY_VERSION;
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptLif::lif_queue_identify_action (uint32_t event)
{
    (void)event;
    auto *cmd = static_cast<const vocry_q_identify_cmd *>(req);
    vocry_q_identity id{};
    id.supported = 1;
    switch (cmd->type) {
    case VOCRY_QTYPE_ADMINQ:
        id.features = 1;
        id.desc_sz = 64;
        id.comp_sz = 16;
        break;
    case VOCRY_QTYPE_NOTIFYQ:
        id.comp_sz = 64;
        break;
    case VOCRY_QTYPE_CRYPTOQ:
        id.features = 3;
        if (cmd->ver == 0) {
            id.desc_sz = 32;
            id.comp_sz = 16;
            id.sg_desc_sz = 256;
            id.max_sg_elems = 8;
            id.sg_desc_stride = 16;
        } else {
            NIC_LOG_DEBUG("{} unsupported cryptoq version {}", name_, cmd->ver);
            // The answer is still copied out, with `supported` and the features set but the sizes
            // left at 0.
            status = VORTA_RC_EVERSION;
        }
        break;
    default:
        // Takes back the `supported` set above, so that an unknown queue type is answered with
        // zeros as well as the error.
        id = {};
        status = VORTA_RC_EQTYPE;
        break;
    }
    memcpy(resp_data, &id, sizeof(id));
    static_cast<vorta_dev_cmd_comp *>(resp)->data[2] = id.version;
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptLif::lif_getattr_action (uint32_t event)
{
    (void)event;
    auto *cmd = static_cast<const vocry_lif_attr_cmd *>(req);
    if (cmd->attr != VOCRY_LIF_ATTR_NAME) {
        NIC_LOG_ERR("{}: unknown ATTR {}", name_, cmd->attr);
        status = VORTA_RC_EINVAL;
    }
    return CRYPT_LIF_EV_NULL;
}

uint32_t
CryptLif::lif_setattr_action (uint32_t event)
{
    (void)event;
    auto *cmd = static_cast<const vocry_lif_attr_cmd *>(req);
    if (cmd->attr != VOCRY_LIF_ATTR_NAME) {
        NIC_LOG_ERR("{}: unknown ATTR {}", name_, cmd->attr);
        status = VORTA_RC_EINVAL;
        return CRYPT_LIF_EV_NULL;
    }
    // The name fills at most the rest of the command; a driver need not
    // terminate it.
    char name[VOCRY_LIF_NAME_LEN + 1] = {};
    memcpy(name, cmd->name, VOCRY_LIF_NAME_LEN);
    if (LifNameSet(name) != 0) {
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_NULL;
    }
    // Recorded only once the name has been set, so a restore applies none that was refused. The
    // record keeps its first 15 characters.
    copy_name15(pstate->hal_name, name);
    pstate->hal_name_set = 1;
    return CRYPT_LIF_EV_NULL;
}

// The LIF comes first, then the notify ring, then the admin queue service, which uses the LIF's
// queue state addresses. A failure at any step returns a reset event, which undoes the steps
// already done.
uint32_t
CryptLif::lif_init_action (uint32_t event)
{
    (void)event;
    if (LifInit() != 0) {
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    if (notify_q == nullptr || !notify_q->AllocRing()) {
        NIC_LOG_ERR("{}: Failed to allocate memory for NotifyQ", hal_lif_info.name);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    auto *aq_pstate = reinterpret_cast<adminq_pstate_v1_s *>(pstate->adminq_pstate);
    if (!admin_q->InitService(aq_pstate, 0, admin_cosA, admin_cosB,
                              QstateAddr(CRYPT_HW_QTYPE_NOTIFY, CRYPT_ADMIN_SVC_REQ_QID),
                              QstateAddr(CRYPT_HW_QTYPE_NOTIFY, CRYPT_ADMIN_SVC_RESP_QID),
                              pd->pinfo_, true)) {
        NIC_LOG_ERR("{}: Failed to initialize AdminQ service", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    pstate->tx_sched_table_offset = hal_lif_info.tx_sched_table_offset;
    pstate->tx_sched_num_table_entries = hal_lif_info.tx_sched_num_table_entries;
    pstate->tx_sched_qgrp_offset = hal_lif_info.tx_sched_qgrp_offset;
    pstate->tx_sched_qgrp_num_entries = hal_lif_info.tx_sched_qgrp_num_entries;
    pstate->qstate_mem_address = hal_lif_info.qstate_mem_address;
    pstate->qstate_mem_size = uint32_t(hal_lif_info.qstate_mem_size);
    // Set last, after every step has succeeded and the addresses are recorded. A process that ends
    // earlier leaves it at 0, so its successor does not restore a half-built LIF.
    pstate->lif_init = 1;
    return CRYPT_LIF_EV_NULL;
}

// Rebuilds the LIF at its recorded place: the queue state memory is reserved before the HAL is
// asked to create and then initialise the LIF. `lif_initialized` is set only at the end, so a
// failed attempt does not count as done.
bool
CryptLif::LifRecreate (void)
{
    queue_info qinfo[sdk::platform::LIF_NUM_QTYPES];
    memcpy(qinfo, hal_lif_info.queue_info, sizeof(qinfo));
    // Queue states the LIF manager will not place where the record says
    // (another LIF's, or outside the queue states' region) are not served.
    if (pd->reserve_qstate(qinfo, &hal_lif_info, coses) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to reserve the recorded queue states at {:#x}", name_,
                    uint64_t(hal_lif_info.qstate_mem_address));
        return false;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", name_);
        return false;
    }
    if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to create LIF", name_);
        return false;
    }
    if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init LIF", name_);
        return false;
    }
    NIC_LOG_INFO("{}: restored", name_);
    lif_initialized = true;
    return true;
}

uint32_t
CryptLif::lif_restore_action (uint32_t event)
{
    (void)event;
    // These must be copied back before LifRecreate, which reserves the queue states at the address
    // held in `hal_lif_info`.
    hal_lif_info.tx_sched_table_offset = pstate->tx_sched_table_offset;
    hal_lif_info.tx_sched_num_table_entries = pstate->tx_sched_num_table_entries;
    hal_lif_info.tx_sched_qgrp_offset = pstate->tx_sched_qgrp_offset;
    hal_lif_info.tx_sched_qgrp_num_entries = pstate->tx_sched_qgrp_num_entries;
    hal_lif_info.qstate_mem_address = pstate->qstate_mem_address;
    hal_lif_info.qstate_mem_size = pstate->qstate_mem_size;
    if (!lif_initialized && !LifRecreate()) {
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    auto *aq_pstate = reinterpret_cast<adminq_pstate_v1_s *>(pstate->adminq_pstate);
    if (!admin_q->StatefulInit(aq_pstate,
                               QstateAddr(CRYPT_HW_QTYPE_NOTIFY, CRYPT_ADMIN_SVC_REQ_QID),
                               QstateAddr(CRYPT_HW_QTYPE_NOTIFY, CRYPT_ADMIN_SVC_RESP_QID),
                               pd->pinfo_, true)) {
        NIC_LOG_ERR("{}: Failed to restore AdminQ service", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    // The notify queue is restored only if the driver had set it up; otherwise it waits for the
    // driver's queue init.
    if (pstate->notifyq_init &&
        !notify_q->StatefulInit(QstateAddr(CRYPT_HW_QTYPE_NOTIFY, 0))) {
        NIC_LOG_ERR("{}: Failed to restore NotifyQ service", name_);
        status = VORTA_RC_ERROR;
        return CRYPT_LIF_EV_RESET;
    }
    if (pstate->hal_name_set) {
        // One byte longer than the recorded field, so the name is terminated even if all of the
        // field is in use.
        char name[sizeof(pstate->hal_name) + 1] = {};
        memcpy(name, pstate->hal_name, sizeof(pstate->hal_name));
        LifNameSet(name);
    }
    return CRYPT_LIF_EV_NULL;
}

// Clears the flags but keeps the recorded addresses, offsets and names. With `lif_init` at 0 a
// later start does not read them; the next init writes the addresses and offsets anew.
void
CryptLif::ClearPStateFlags (void)
{
    pstate->lif_init = 0;
    pstate->adminq_init = 0;
    pstate->notifyq_init = 0;
    pstate->hal_name_set = 0;
    memset(pstate->rsvd0, 0, sizeof(pstate->rsvd0));
}

uint32_t
CryptLif::lif_reinit_action (uint32_t event)
{
    (void)event;
    Reset();
    ClearPStateFlags();
    // Handled in PRE_INIT, the next state of this row, so it reaches `lif_init_action` and not
    // this action again.
    return CRYPT_LIF_EV_INIT;
}

uint32_t
CryptLif::lif_reset_action (uint32_t event)
{
    (void)event;
    Reset();
    ClearPStateFlags();
    return CRYPT_LIF_EV_NULL;
}

// Gives the LIF its configured name back in the HAL, then resets each crypto queue, the admin
// queue, the key accumulation and the notify queue. It needs `admin_q`, which exists from the
// create event on; `notify_q` is made only at HAL up and is therefore checked.
int
CryptLif::Reset (void)
{
    if (dev_api != nullptr) {
        dev_api->lif_upd_name(uint32_t(hal_lif_info.lif_id), spec->name);
    }
    for (uint32_t q = 0; q < spec->queue_count; q++) {
        SubQueueReset(q);
    }
    admin_q->Reset();
    crypt_key_accum_reset();
    if (notify_q != nullptr) {
        notify_q->Reset();
    }
    return 0;
}

// The flow-aging LIF: construction and destruction, the command dispatch,
// the start paths, CREATE and HAL-up.
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "ftl_age_clock.hpp"
#include "ftl_log2.hpp"
#include "common/lif_fsm.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/mpartition.hpp"

using namespace ftl_dev_if;

namespace {

// Builds a flow-aging LIF, turns commands and lifecycle calls into events for its state machine,
// and restores the LIF from its persistent record once the HAL is up. Commands come in through
// CmdHandler, which maps the opcode to an event; the start paths, HAL-up and LifReset raise theirs
// directly. Actions answer through the status in the context that travels with the event. The
// record must be attached and the timeouts loaded before CREATE, and CREATE must precede HAL-up,
// whose action reads both the record and the queue layout that CREATE laid down.
constexpr uint32_t FTL_LIF_TYPE = 9;
constexpr uint32_t QSIZE_256B = 3;
constexpr uint32_t QSIZE_64B = 1;
constexpr uint32_t MIN_TIMERS_QUIESCE_US = 600000;

uint64_t
wall_clock_us (void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The seconds are widened to 64 bits before the multiplication, so a narrow time_t cannot
    // overflow; 2 s and 5 us give 2000005.
    return uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec);
}

// The queue states a restored record names are where the LIF manager put
// the LIF's: a record naming other queues' would have the scanners and
// pollers run on them.
bool
record_qstates_own (const std::string &name, const ftllif_pstate_v1_s &rec,
                    const sdk::platform::lif_info_s &lif, const queue_info *qinfo)
{
    for (uint32_t t = 0; t < sdk::platform::LIF_NUM_QTYPES; t++) {
        const uint64_t named = rec.qstate_addr[t], own = lif.qstate_addr[t];
        // A queue type of size 0 is not in use by this LIF, so its recorded address is not
        // compared.
        if (qinfo[t].size != 0 && named != own) {
            NIC_LOG_ERR("{}: the record names queue states {:#x} for qtype {}, the LIF's are at "
                        "{:#x}",
                        name, named, t, own);
            return false;
        }
    }
    return true;
}

// Every opcode a LIF serves, with the event it raises.
const std::map<uint32_t, ftl_lif_event_t> opcode_events = {
    {FTL_DEVCMD_OPCODE_NOP, FTL_LIF_EV_NULL},
    {FTL_DEVCMD_OPCODE_LIF_IDENTIFY, FTL_LIF_EV_IDENTIFY},
    {FTL_DEVCMD_OPCODE_LIF_INIT, FTL_LIF_EV_INIT},
    {FTL_DEVCMD_OPCODE_LIF_RESET, FTL_LIF_EV_RESET},
    {FTL_DEVCMD_OPCODE_LIF_GETATTR, FTL_LIF_EV_GETATTR},
    {FTL_DEVCMD_OPCODE_LIF_SETATTR, FTL_LIF_EV_SETATTR},
    {FTL_DEVCMD_OPCODE_POLLERS_INIT, FTL_LIF_EV_POLLERS_INIT},
    {FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST, FTL_LIF_EV_POLLERS_DEQ_BURST},
    {FTL_DEVCMD_OPCODE_POLLERS_FLUSH, FTL_LIF_EV_POLLERS_FLUSH},
    {FTL_DEVCMD_OPCODE_SCANNERS_INIT, FTL_LIF_EV_SCANNERS_INIT_PREP},
    {FTL_DEVCMD_OPCODE_SCANNERS_START, FTL_LIF_EV_SCANNERS_START_PREP},
    {FTL_DEVCMD_OPCODE_SCANNERS_START_SINGLE, FTL_LIF_EV_SCANNERS_START_SINGLE},
    {FTL_DEVCMD_OPCODE_SCANNERS_STOP, FTL_LIF_EV_SCANNERS_STOP},
    {FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_INIT, FTL_LIF_EV_MPU_TIMESTAMP_INIT},
    {FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_START, FTL_LIF_EV_MPU_TIMESTAMP_START},
    {FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_STOP, FTL_LIF_EV_MPU_TIMESTAMP_STOP},
    {FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL, FTL_LIF_EV_ACCEL_AGING_CONTROL},
};

// The retried commands: quiet while a retry-able step runs.
bool
retried (uint8_t opcode)
{
    return opcode == FTL_DEVCMD_OPCODE_LIF_INIT || opcode == FTL_DEVCMD_OPCODE_LIF_RESET ||
           opcode == FTL_DEVCMD_OPCODE_SCANNERS_INIT ||
           opcode == FTL_DEVCMD_OPCODE_SCANNERS_START ||
           opcode == FTL_DEVCMD_OPCODE_SCANNERS_STOP;
}

// Stands in for the specification of a LIF built without a device, so spec_ can be read without a
// null check and yields zero counts.
const ftl_devspec no_spec = {};

}    // namespace

// Reached through a pointer so that another time source can be put in its place; being static, it
// changes for all LIFs at once.
FtlLif::clock_us_t FtlLif::clock_us = wall_clock_us;
// Stays 0 until HAL-up has read the core clock, and is 0 as well when the clock reports 0 Hz, so 0
// means the rate is unknown.
double FtlLif::ns_per_tick = 0;

// Keeps pointers to the device and its specification, so the device must outlive the LIF. Members
// are initialised in the order the class declares them, so spec_ and owner_ must stay declared
// ahead of the queue controllers and memory accessors built from them.
FtlLif::FtlLif(FtlDev &dev, ftl_lif_res_t &res, struct ev_loop *loop) :
    BaseLif(dev.name() + "/lif" + std::to_string(res.lif_id)),
    dev_(&dev),
    spec_(&dev.devspec()),
    owner_{name_, dev.pd_client()->platform_},
    session_qctl_(*this, FTL_QTYPE_SCANNER_SESSION, spec_->session_hw_scanners),
    conntrack_qctl_(*this, FTL_QTYPE_SCANNER_CONNTRACK, spec_->conntrack_hw_scanners),
    pollers_qctl_(*this, FTL_QTYPE_POLLER, spec_->sw_pollers),
    mpu_timestamp_qctl_(*this, FTL_QTYPE_MPU_TIMESTAMP, 1),
    monitor_(*this, loop),
    normal_age_access_(owner_),
    accel_age_access_(owner_),
    loop_(loop)
{
    pd = dev.pd_client();
    dev_api = dev.devapi();
    hal_lif_info.lif_id = res.lif_id;
    hal_lif_info.type = FTL_LIF_TYPE;
    hal_lif_info.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    hal_lif_info.tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
    strncpy(hal_lif_info.name, name_.c_str(), sizeof(hal_lif_info.name) - 1);
    // Called for its side effect: the first call builds the shared state machine, so that work is
    // done here and not inside the first event.
    fsm();
}

// Makes a LIF with a name but no device, event loop or queues; host() returns null for it.
FtlLif::FtlLif(std::string name) :
    BaseLif(std::move(name)),
    dev_(nullptr),
    spec_(&no_spec),
    owner_{name_, sdk::platform::PLATFORM_TYPE_SIM},
    session_qctl_(*this, FTL_QTYPE_SCANNER_SESSION, 0),
    conntrack_qctl_(*this, FTL_QTYPE_SCANNER_CONNTRACK, 0),
    pollers_qctl_(*this, FTL_QTYPE_POLLER, 0),
    mpu_timestamp_qctl_(*this, FTL_QTYPE_MPU_TIMESTAMP, 0),
    monitor_(*this, nullptr),
    normal_age_access_(owner_),
    accel_age_access_(owner_),
    loop_(nullptr)
{
}

FtlLif::~FtlLif()
{
    // Before HAL-up nothing runs that a reset would stop, and WAIT_HAL
    // answers every command "try again": only a LIF past HAL-up is reset,
    // and a waiting reset takes one repeat.
    if (state_ == FTL_LIF_ST_INITIAL || state_ == FTL_LIF_ST_WAIT_HAL) {
        return;
    }
    for (int attempt = 0; attempt < 2; attempt++) {
        lif_wait_cmd cmd = {};
        cmd.opcode = FTL_DEVCMD_OPCODE_LIF_RESET;
        cmd.quiesce_check = 1;
        ftl_devcmd_cpl cpl = {};
        // Only EAGAIN earns the second attempt; success and errors alike end the loop, because a
        // destructor has nobody to report to.
        if (CmdHandler(reinterpret_cast<ftl_devcmd *>(&cmd), nullptr, &cpl, nullptr) !=
            FTL_RC_EAGAIN) {
            break;
        }
    }
}

bool
FtlLif::primary (void) const
{
    return !ftl_secondary_role();
}

DeviceHost *
FtlLif::host (void) const
{
    return dev_ != nullptr ? dev_->Host() : nullptr;
}

// Runs the command synchronously and hands the status back twice, in the completion and as the
// return value, so cpl must not be null.
uint8_t
FtlLif::CmdHandler (ftl_devcmd *cmd, void *req_data, ftl_devcmd_cpl *cpl, void *resp_data)
{
    ftl_lif_devcmd_ctx_t ctx = {cmd, req_data, cpl, resp_data, FTL_RC_SUCCESS};
    // The commands a caller issues at a high rate skip every log.
    switch (cmd->opcode) {
    case FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST:
        ftl_lif_state_machine(FTL_LIF_EV_POLLERS_DEQ_BURST, ctx);
        return cpl->status = ctx.status;
    case FTL_DEVCMD_OPCODE_SCANNERS_START_SINGLE:
        ftl_lif_state_machine(FTL_LIF_EV_SCANNERS_START_SINGLE, ctx);
        return cpl->status = ctx.status;
    case FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL:
        ftl_lif_state_machine(FTL_LIF_EV_ACCEL_AGING_CONTROL, ctx);
        return cpl->status = ctx.status;
    default:
        break;
    }
    // Decided once, before the action runs, so the two log lines stay paired even if the action
    // changes flags_.
    bool logs = !(retried(cmd->opcode) && (flags_ & FLAGS_QUIET));
    if (logs) {
        NIC_LOG_DEBUG("{}: Handling cmd: {}", name_, ftl_dev_opcode_str(+cmd->opcode));
    }
    auto it = opcode_events.find(cmd->opcode);
    if (it == opcode_events.end()) {
        NIC_LOG_ERR("{}: Unknown Opcode {}", name_, +cmd->opcode);
        ctx.status = FTL_RC_EOPCODE;
    } else if (it->second != FTL_LIF_EV_NULL) {
        // NOP maps to the null event and never gets here, so it succeeds in every state, including
        // those that refuse other commands.
        ftl_lif_state_machine(it->second, ctx);
    }
    cpl->status = ctx.status;
    if (logs) {
        NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", name_, ftl_dev_opcode_str(+cmd->opcode),
                      ctx.status);
    }
    return ctx.status;
}

void
FtlLif::ftl_lif_state_machine (uint32_t event, ftl_lif_devcmd_ctx_t &ctx)
{
    // One machine serves all LIFs, so each passes in its own state variables along with the event.
    fsm().run(*this, state_, enter_state_, event, &FtlLif::ftl_lif_reject_action, &ctx);
}

void
FtlLif::Init (void)
{
    if (primary()) {
        lif_pstate_init();
        uint64_t size = 0;
        // The result is not checked here: age_tmo_load, called below, stops on an address of all
        // ones or a region too small for two records.
        pstate_->cmb_age_tmo_addr = pd->mp_->start_addr(FTL_AGE_TMO_REGION, &size);
        pstate_->cmb_age_tmo_size = uint32_t(size);
    } else {
        lif_pstate_load();
    }
    age_tmo_load();
    ftl_lif_devcmd_ctx_t ctx = {};
    ftl_lif_state_machine(FTL_LIF_EV_CREATE, ctx);
}

void
FtlLif::UpgradeRecoveryInit (void)
{
    NIC_LOG_INFO("{}: Recovery mode", name_);
    Init();
}

void
FtlLif::UpgradeStatefulInit (void)
{
    NIC_LOG_INFO("{}: Stateful init", name_);
    // Unlike Init, this loads the existing record whatever the role, so the timeout region's
    // address and size come from the record and are not looked up again.
    lif_pstate_load();
    age_tmo_load();
    // The pollers are set up again by their next POLLERS_INIT.
    __atomic_store_n(&pstate_->pollers_init_done, 0, __ATOMIC_RELEASE);
    ftl_lif_devcmd_ctx_t ctx = {};
    ftl_lif_state_machine(FTL_LIF_EV_CREATE, ctx);
}

void
FtlLif::HalEventHandler (bool up)
{
    if (!up) {
        return;
    }
    ftl_lif_devcmd_ctx_t ctx = {};
    ftl_lif_state_machine(FTL_LIF_EV_HAL_UP, ctx);
}

sdk::sdk_ret_t
FtlLif::LifReset (bool destroy)
{
    lif_wait_cmd cmd = {};
    cmd.opcode = FTL_DEVCMD_OPCODE_LIF_RESET;
    cmd.quiesce_check = 1;
    ftl_devcmd_cpl cpl = {};
    ftl_lif_devcmd_ctx_t ctx = {reinterpret_cast<ftl_devcmd *>(&cmd), nullptr, &cpl, nullptr,
                                FTL_RC_SUCCESS};
    // Raises the event directly, because no opcode maps to the destroying variant. There is a
    // single attempt: an EAGAIN status is returned, as a cast value, for the caller to repeat.
    ftl_lif_state_machine(destroy ? FTL_LIF_EV_RESET_DESTROY : FTL_LIF_EV_RESET, ctx);
    return sdk::sdk_ret_t(ctx.status);
}

uint32_t
FtlLif::timers_quiesce_time_us (void) const
{
    // The session reschedule time with a floor of 0.6 s: 1000 us gives 600000, while 2000000 us is
    // returned unchanged.
    return std::max(spec_->session_burst_resched_time_us, MIN_TIMERS_QUIESCE_US);
}

bool
FtlLif::queue_empty (ftl_qtype qtype, uint32_t qid)
{
    // An unsupported type is logged and counts as empty, so a caller waiting for queues to drain
    // is not held up by it.
    if (qtype > FTL_QTYPE_MPU_TIMESTAMP) {
        NIC_LOG_ERR("{}: Unsupported qtype {}", name_, uint32_t(qtype));
        return true;
    }
    return queues(qtype).queue_empty(qid);
}

ftl_lif_queues_ctl_t &
FtlLif::queues (ftl_qtype_e qtype)
{
    switch (qtype) {
    case FTL_QTYPE_SCANNER_SESSION:
        return session_qctl_;
    case FTL_QTYPE_SCANNER_CONNTRACK:
        return conntrack_qctl_;
    case FTL_QTYPE_POLLER:
        return pollers_qctl_;
    // Any other value falls to the timestamp queues, so callers holding an unchecked number must
    // test it first, as queue_empty and metrics_get do.
    default:
        return mpu_timestamp_qctl_;
    }
}

uint64_t
FtlLif::qstate_addr_base (ftl_qtype_e qtype)
{
    // Returns 0 while no record is attached or when the type lies outside the address table.
    return pstate_ && qtype < sdk::platform::LIF_NUM_QTYPES ? pstate_->qstate_addr[qtype] : 0;
}

uint64_t
FtlLif::wring_addr_base (ftl_qtype_e qtype)
{
    return qtype == FTL_QTYPE_POLLER ? pollers_qctl_.wrings_base_addr() : 0;
}

uint64_t
FtlLif::poller_qstate_addr (void)
{
    return pollers_qctl_.poller_qstate_addr();
}

uint32_t
FtlLif::poller_count (void)
{
    return pollers_qctl_.qcount_actual();
}

uint32_t
FtlLif::poller_depth (void)
{
    return pollers_qctl_.qdepth();
}

uint32_t
FtlLif::ftl_lif_create_action (uint32_t, ftl_lif_devcmd_ctx_t *)
{
    // Types not filled in below keep size 0, which record_qstates_own takes as unused. Queue
    // counts are stored as base-2 logarithms, hence the 0 for the single timestamp queue.
    memset(qinfo_, 0, sizeof(qinfo_));
    qinfo_[FTL_QTYPE_SCANNER_SESSION] = {FTL_QTYPE_SCANNER_SESSION, QSIZE_256B,
                                         ftl_log2_ceil(spec_->session_hw_scanners), 0, {}};
    qinfo_[FTL_QTYPE_SCANNER_CONNTRACK] = {FTL_QTYPE_SCANNER_CONNTRACK, QSIZE_256B,
                                           ftl_log2_ceil(spec_->conntrack_hw_scanners), 0, {}};
    qinfo_[FTL_QTYPE_POLLER] = {FTL_QTYPE_POLLER, QSIZE_64B, ftl_log2_ceil(spec_->sw_pollers), 0, {}};
    qinfo_[FTL_QTYPE_MPU_TIMESTAMP] = {FTL_QTYPE_MPU_TIMESTAMP, QSIZE_64B, 0, 0, {}};
    hal_lif_info.lif_state = sdk::types::LIF_STATE_UP;
    // HAL-up takes its layout from this copy when it reserves the queue states of a restored LIF.
    memcpy(hal_lif_info.queue_info, qinfo_, sizeof(qinfo_));
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_hal_up_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    cosA = 1;
    uint64_t hz = 0;
    if (sdk::sdk_ret_t ret = ftl_core_clock_hz(&hz); ret != sdk::SDK_RET_OK) {
        NIC_LOG_DEBUG("Unable able to read frequency {}", int(ret));
        return FTL_LIF_EV_NULL;
    }
    NIC_LOG_DEBUG("{}: hw_coreclk_freq {}", name_, hz);
    // For example, 500000000 Hz gives 2 ns per tick; the test avoids dividing by zero.
    ns_per_tick = hz ? 1e9 / double(hz) : 0;
    // A secondary needs only the tick length; looking up service classes and recreating the LIF
    // are the primary's work.
    if (!primary()) {
        return FTL_LIF_EV_NULL;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", name_);
        ctx->status = FTL_RC_ERROR;
        return FTL_LIF_EV_NULL;
    }
    dev_api->qos_get_txtc_cos("INTERNAL_TX_PROXY_DROP", 1, &cosB);
    dev_api->qos_get_txtc_cos("CONTROL", 1, &admin_cosB);
    NIC_LOG_DEBUG("{}: cosA: {} cosB: {} admin_cosA: {} admin_cosB: {}", name_, cosA, cosB,
                  admin_cosA, admin_cosB);
    // The acquire pairs with the release store in ftl_lif_init_action. Zero means LIF_INIT never
    // completed for this record, so there is nothing to restore and the LIF waits for that
    // command.
    if (__atomic_load_n(&pstate_->init_done, __ATOMIC_ACQUIRE) == 0) {
        return FTL_LIF_EV_NULL;
    }
    lif_pstate_to_hal_lif_info();
    // Keeps a later HAL-up from reserving and creating the LIF a second time.
    if (!lif_initialized) {
        queue_info qinfo[sdk::platform::LIF_NUM_QTYPES];
        memcpy(qinfo, hal_lif_info.queue_info, sizeof(qinfo));
        // The address comparison must follow the reservation and is skipped when that fails.
        // Either failure ends the restore before the device API is asked to create anything.
        if (pd->reserve_qstate(qinfo, &hal_lif_info, coses) != sdk::SDK_RET_OK ||
            !record_qstates_own(name_, *pstate_, hal_lif_info, qinfo)) {
            restore_refused();
            ctx->status = FTL_RC_ERROR;
            return FTL_LIF_EV_NULL;
        }
        if (dev_api->lif_create(&hal_lif_info) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Failed to create LIF", name_);
            ctx->status = FTL_RC_ERROR;
            return FTL_LIF_EV_NULL;
        }
        if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Failed to init LIF", name_);
            ctx->status = FTL_RC_ERROR;
            return FTL_LIF_EV_NULL;
        }
        NIC_LOG_INFO("{}: restored", name_);
        lif_initialized = true;
    }
    if (pstate_->name_set) {
        // One byte longer than the stored name, so the text is terminated even if all of the
        // record's bytes are in use.
        char lif_name[FTL_LIF_NAME_SIZE + 1] = {};
        memcpy(lif_name, pstate_->name, FTL_LIF_NAME_SIZE);
        LifNameSet(lif_name);
    }
    return FTL_LIF_EV_NULL;
}

// The flow-aging device: its start by role and mode, its one LIF, its
// commands and the HAL event it hands on.
#include "rareva/ftl_dev.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "common/device_fatal.hpp"
#include "common/record_start.hpp"
#include "ftl_devmgr.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/upgrade_mode.hpp"

using namespace ftl_dev_if;

namespace {

// The word the primary publishes lif_base in. The record is packed for its
// layout, but the field sits at a 4-byte offset of a segment that starts
// aligned, so the word itself is aligned and can be reached atomically.
std::atomic_ref<uint32_t>
published_lif_base (ftldev_pstate_v1_s *rec)
{
    static_assert(offsetof(ftldev_pstate_v1_s, lif_base) % alignof(uint32_t) == 0);
    auto *word = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(rec) +
                                              offsetof(ftldev_pstate_v1_s, lif_base));
    // The check at compile time covers only the field's offset; this one covers the address at
    // which the segment was really mapped.
    SDK_ASSERT(reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) == 0);
    return std::atomic_ref<uint32_t>(*word);
}

constexpr auto SOFT_POLL_INTERVAL = std::chrono::milliseconds(1);
constexpr auto SOFT_POLL_LIMIT = std::chrono::seconds(60);

// Polls ready() every millisecond for at most a minute.
template <typename Ready>
bool
poll_for (Ready &&ready)
{
    // The steady clock keeps the limit right when the wall clock is changed. The condition is
    // tested before the time, so one that already holds returns at once without a sleep.
    auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        if (std::chrono::steady_clock::now() - start > SOFT_POLL_LIMIT) {
            return false;
        }
        std::this_thread::sleep_for(SOFT_POLL_INTERVAL);
    }
    return true;
}

}    // namespace

FtlDev::FtlDev() = default;

// Takes ownership of dev_spec, which must be an ftl_devspec made with new, because the destructor
// deletes it.
FtlDev::FtlDev(DeviceHost *manager, sdk::platform::devapi *api, void *dev_spec,
               PdClient *pd_client, struct ev_loop *loop) :
    spec_(static_cast<ftl_devspec *>(dev_spec)), loop_(loop)
{
    host = manager;
    spec = dev_spec;
    pd = pd_client;
    dev_api = api;
}

// The saved spec stays its owner's: the device keeps a copy.
FtlDev::FtlDev(DeviceHost *manager, sdk::platform::devapi *api, FtlDevInfo *info,
               PdClient *pd_client, struct ev_loop *loop) :
    FtlDev(manager, api, new ftl_devspec(*info->spec), pd_client, loop)
{
    // The base is copied as a value, so info need not outlive this call. A later recovery or
    // stateful start reserves ids from this base instead of allocating new ones.
    lif_base_ = *info->lif_base;
}

FtlDev::~FtlDev()
{
    // The HAL callback holds this device's pointer and walks lifs_, so it is disconnected before
    // the LIFs are deleted.
    UnsubscribeEvents(rareva::EVENT_TYPE_HAL);
    for (FtlLif *lif : lifs_) {
        delete lif;
    }
    lifs_.clear();
    // The LIF-id manager keeps ids for the life of the process; a soft
    // device never owned them.
    delete spec_;
}

// Builds a spec from one profile entry and hands its ownership to the caller as a plain pointer.
// The conntrack settings may be absent and then count as 0; another missing or malformed key
// throws.
void *
FtlDev::ParseConfig (std::pair<const std::string, boost::property_tree::ptree> entry)
{
    const boost::property_tree::ptree &val = entry.second;
    auto *s = new ftl_devspec{};
    try {
        s->name = val.get<std::string>("name");
        // Not read from the profile: lifs_create makes exactly one LIF.
        s->lif_count = 1;
        s->session_hw_scanners = val.get<uint32_t>("session_hw_scanners");
        s->session_burst_size = val.get<uint32_t>("session_burst_size");
        s->session_burst_resched_time_us = val.get<uint32_t>("session_burst_resched_time_us");
        s->sw_pollers = val.get<uint32_t>("sw_pollers");
        s->sw_poller_qdepth = val.get<uint32_t>("sw_poller_qdepth");
        s->conntrack_hw_scanners = val.get<uint32_t>("conntrack_hw_scanners", 0);
        s->conntrack_burst_size = val.get<uint32_t>("conntrack_burst_size", 0);
        s->conntrack_burst_resched_time_us = val.get<uint32_t>("conntrack_burst_resched_time_us", 0);
    } catch (...) {
        // The spec is still a bare pointer here, so it is freed before the exception goes on to
        // the caller.
        delete s;
        throw;
    }
    NIC_LOG_DEBUG("Creating FTL device with name: {}", s->name);
    return s;
}

// Builds the secondary's device from what the primary left in shared memory. It waits up to a
// minute for the segment and again up to a minute for lif_base, and a timeout on either is fatal.
// A segment that exists but cannot be opened gives null, so the caller goes on without the device.
// The caller still has to run Init on the result.
FtlDev *
FtlDev::SoftFtlDev (DeviceHost *host, sdk::platform::devapi *api, PdClient *pd_client, struct ev_loop *loop)
{
    sdk::lib::shmstore *store = current_store(host);
    SDK_ASSERT(store != nullptr);
    if (!poll_for([&] { return store->segment_exists(FTL_DEV_PSTATE_NAME); })) {
        device_fatal("Failed to locate segment for {}", FTL_DEV_PSTATE_NAME);
    }
    NIC_LOG_DEBUG("Segment {} exists now..", FTL_DEV_PSTATE_NAME);
    auto *rec = static_cast<ftldev_pstate_v1_s *>(store->open_segment(FTL_DEV_PSTATE_NAME));
    if (rec == nullptr) {
        NIC_LOG_DEBUG("No pstate memory for {} - skipping secondary init", FTL_DEV_PSTATE_NAME);
        return nullptr;
    }
    // The primary publishes lif_base last, with release order: a non-zero
    // value means a complete record.
    uint32_t lif_base = 0;
    // The assignment inside the lambda both tests and keeps the value, so lif_base holds what
    // ended the wait. The acquire pairs with the release store in lifs_create: the record fields
    // read below are those written before it.
    if (!poll_for([&] {
            return (lif_base = published_lif_base(rec).load(std::memory_order_acquire));
        })) {
        device_fatal("Failed to locate lifs for {}", FTL_DEV_PSTATE_NAME);
    }
    NIC_LOG_DEBUG("FTL lif_base {} created...", lif_base);
    // The initialisers go by position and must follow the field order of ftl_devspec, with the
    // conntrack values ahead of the poller ones. strnlen keeps the read inside the array even if
    // the name fills it without a terminator.
    ftl_devspec s = {
        std::string(rec->name, strnlen(rec->name, sizeof(rec->name))),
        rec->lif_count,
        rec->session_hw_scanners,
        rec->session_burst_size,
        rec->session_burst_resched_time_us,
        rec->conntrack_hw_scanners,
        rec->conntrack_burst_size,
        rec->conntrack_burst_resched_time_us,
        rec->sw_pollers,
        rec->sw_poller_qdepth,
    };
    // Both pointers refer to locals of this function, which is enough because the constructor
    // copies the spec and the base before it returns.
    FtlDevInfo info = {&lif_base, &s};
    auto *dev = new FtlDev(host, api, &info, pd_client, loop);
    dev->soft_ = true;
    return dev;
}

void
FtlDev::Init (void)
{
    dev_init(sdk::platform::SYSINIT_MODE_DEFAULT);
    // Subscribed only after dev_init, so that an event finds the LIF already in lifs_. The two
    // upgrade starts keep the same order.
    SubscribeEvents(rareva::EVENT_TYPE_HAL);
}

void
FtlDev::UpgradeRecoveryInit (void)
{
    NIC_LOG_INFO("{}: Recovery mode", name());
    dev_init(sdk::platform::SYSINIT_MODE_RECOVERY);
    SubscribeEvents(rareva::EVENT_TYPE_HAL);
}

void
FtlDev::UpgradeStatefulInit (void)
{
    NIC_LOG_INFO("{}: Stateful mode", name());
    dev_init(sdk::platform::SYSINIT_MODE_STATEFUL);
    SubscribeEvents(rareva::EVENT_TYPE_HAL);
}

// Prepares the record and the LIF ids, then creates the LIF. A primary in default mode makes a new
// record and allocates ids, while after an upgrade it reserves the ids it already had. The
// secondary leaves the id manager alone, since its base came from the primary's record.
void
FtlDev::dev_init (uint32_t mode)
{
    if (ftl_secondary_role()) {
        dev_pstate_load();
        lifs_create(mode);
        // The primary brought the pipeline up long ago.
        HalEventHandler(true);
        return;
    }
    switch (mode) {
    case sdk::platform::SYSINIT_MODE_DEFAULT:
        dev_pstate_init();
        // Fills lif_base_, so it must come before lifs_create, which publishes that value and
        // builds the LIF from it.
        if (sdk::sdk_ret_t ret = pd->lm_->alloc_id(&lif_base_, spec_->lif_count);
            ret != sdk::SDK_RET_OK) {
            device_fatal("{}: Failed to allocate {} lifs: {}", name(), spec_->lif_count, int(ret));
        }
        break;
    case sdk::platform::SYSINIT_MODE_STATEFUL:
    case sdk::platform::SYSINIT_MODE_RECOVERY:
        // Recovery starts a fresh record; a stateful start keeps it.
        if (mode == sdk::platform::SYSINIT_MODE_STATEFUL) {
            dev_pstate_load();
        } else {
            dev_pstate_init();
        }
        // lif_base_ is an input here, taken from the saved state by the constructor; the ids are
        // claimed as they were.
        if (sdk::sdk_ret_t ret = pd->lm_->reserve_id(lif_base_, spec_->lif_count);
            ret != sdk::SDK_RET_OK) {
            device_fatal("{}: Failed to reserve {} lifs: {}", name(), spec_->lif_count, int(ret));
        }
        break;
    default:
        device_fatal("{}: unknown sysinit_mode {}", name(), sdk::platform::sysinit_mode_to_str(sdk::platform::sysinit_mode_t(mode)));
    }
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {}", name(), lif_base_, spec_->lif_count);
    lifs_create(mode);
}

void
FtlDev::lifs_create (uint32_t mode)
{
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {} mode {}", name(), lif_base_, spec_->lif_count,
                  sdk::platform::sysinit_mode_to_str(sdk::platform::sysinit_mode_t(mode)));
    if (mode != sdk::platform::SYSINIT_MODE_DEFAULT &&
        mode != sdk::platform::SYSINIT_MODE_STATEFUL &&
        mode != sdk::platform::SYSINIT_MODE_RECOVERY) {
        device_fatal("{}: unknown sysinit_mode {}", name(), sdk::platform::sysinit_mode_to_str(sdk::platform::sysinit_mode_t(mode)));
    }
    if (!ftl_secondary_role()) {
        // The primary's record is in place by now, created or loaded by dev_init. This store ends
        // the secondary's wait in SoftFtlDev, and its release order makes the earlier writes to
        // the record visible there. The secondary must not write here, as the record is the
        // primary's.
        published_lif_base(dev_pstate_).store(lif_base_, std::memory_order_release);
    }
    ftl_lif_res_t res = {lif_base_, {0, 0}};
    FtlLif *lif = new FtlLif(*this, res, loop_);
    // From here the device owns the LIF, and its place in the vector is the index that commands
    // use to reach it.
    lifs_.push_back(lif);
    start_in_mode(sdk::platform::sysinit_mode_t(mode), *lif);
}

void
FtlDev::dev_pstate_init (void)
{
    sdk::lib::shmstore *store = current_store(host);
    SDK_ASSERT(store != nullptr);
    void *mem = store->create_segment(FTL_DEV_PSTATE_NAME, sizeof(ftldev_pstate_v1_t), 0);
    SDK_ASSERT(mem != nullptr);
    // Constructed in place inside the shared segment, so the record must not be deleted; the
    // destructor leaves it alone.
    dev_pstate_ = new (mem) ftldev_pstate_v1_s(spec_);
    // The unary plus turns the field into a plain value, since a non-const reference cannot bind
    // to a field of a packed record.
    NIC_LOG_INFO("{}: dev_pstate created with version: {}", name(), +dev_pstate_->version);
}

// Opens an existing record. A primary first runs xform with the current and the previous version
// and store, and only then opens the segment; the secondary skips that step and maps what the
// primary made.
void
FtlDev::dev_pstate_load (void)
{
    sdk::lib::shmstore *store = current_store(host);
    if (!ftl_secondary_role()) {
        sdk::sdk_ret_t ret =
            ftldev_pstate_v1_s::xform(FTL_DEV_PSTATE_NAME, ftl_current_version(host),
                                      ftl_previous_version(host), store, ftl_previous_store(host));
        SDK_ASSERT(ret == sdk::SDK_RET_OK);
    }
    SDK_ASSERT(store != nullptr);
    dev_pstate_ = static_cast<ftldev_pstate_v1_s *>(store->open_segment(FTL_DEV_PSTATE_NAME));
    SDK_ASSERT(dev_pstate_ != nullptr);
}

// Answers NOP, RESET and IDENTIFY for the device itself and passes other opcodes to the LIF the
// command names. The resulting status is both returned and written to the completion.
uint8_t
FtlDev::CmdHandler (ftl_devcmd *cmd, void *req_data, ftl_devcmd_cpl *cpl, void *resp_data)
{
    NIC_LOG_DEBUG("{}: Handling cmd: {}", name(), ftl_dev_opcode_str(+cmd->opcode));
    uint8_t status;
    switch (cmd->opcode) {
    case FTL_DEVCMD_OPCODE_NOP:
        status = FTL_RC_SUCCESS;
        break;
    case FTL_DEVCMD_OPCODE_RESET:
        status = devcmd_reset();
        break;
    case FTL_DEVCMD_OPCODE_IDENTIFY:
        status = devcmd_identify(reinterpret_cast<ftl_dev_identify_cmd *>(cmd), resp_data, cpl);
        break;
    // Unknown opcodes come here too, so rejecting them is left to the LIF's own handler.
    default: {
        FtlLif *lif = LifFind(cmd->lif_index);
        if (lif == nullptr) {
            NIC_LOG_ERR("{}: lif {} unexpectedly missing", name(), +cmd->lif_index);
            return FTL_RC_ENOENT;
        }
        status = lif->CmdHandler(cmd, req_data, cpl, resp_data);
        break;
    }
    }
    cpl->status = status;
    NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", name(), ftl_dev_opcode_str(+cmd->opcode),
                  status);
    return status;
}

uint8_t
FtlDev::devcmd_identify (ftl_dev_identify_cmd *cmd, void *resp_data, ftl_dev_identify_cpl *cpl)
{
    NIC_LOG_DEBUG("{}: FTL_DEVCMD_OPCODE_IDENTIFY", name());
    if (cmd->type != FTL_DEV_TYPE_BASE) {
        NIC_LOG_ERR("{}: bad device type {}", name(), +cmd->type);
        return FTL_RC_EINVAL;
    }
    if (cmd->ver != FTL_IDENTITY_VERSION) {
        NIC_LOG_ERR("{}: unsupported version {}", name(), +cmd->ver);
        return FTL_RC_EVERSION;
    }
    auto *ident = static_cast<ftl_dev_identity *>(resp_data);
    // Clears only the bytes ahead of lif_count, which is set just below; what follows that field
    // in the buffer is not touched.
    memset(ident, 0, offsetof(ftl_dev_identity, lif_count));
    ident->version = FTL_IDENTITY_VERSION;
    ident->lif_count = spec_->lif_count;
    cpl->byte1 = FTL_IDENTITY_VERSION;
    return FTL_RC_SUCCESS;
}

uint8_t
FtlDev::devcmd_reset (void)
{
    NIC_LOG_DEBUG("{}: FTL_DEVCMD_OPCODE_RESET", name());
    // Stops at the first LIF whose reset fails and returns its status; LIFs after it are not
    // reset.
    for (FtlLif *lif : lifs_) {
        if (sdk::sdk_ret_t status = lif->LifReset(true); status != 0) {
            return uint8_t(status);
        }
    }
    return FTL_RC_SUCCESS;
}

// The index is a position in lifs_, not the id counted from lif_base_: with one LIF, index 0 finds
// it and 1 gives null.
FtlLif *
FtlDev::LifFind (uint32_t lif_index)
{
    return lif_index < lifs_.size() ? lifs_[lif_index] : nullptr;
}

void
FtlDev::SetHalClient (sdk::platform::devapi *api)
{
    dev_api = api;
    // The LIFs are told as well, so that device and LIFs change to the new client together.
    for (FtlLif *lif : lifs_) {
        lif->SetHalClient(api);
    }
}

// Reached from the HAL subscription and, in the secondary role, directly from dev_init, which
// reports the pipeline as up without waiting for an event.
void
FtlDev::HalEventHandler (bool up)
{
    for (FtlLif *lif : lifs_) {
        lif->HalEventHandler(up);
    }
}

void
FtlDev::SubscribeEvents (rareva::event_type_t kind)
{
    if (kind != rareva::EVENT_TYPE_HAL) {
        NIC_LOG_WARN("{}: Unknown event type {}", name(), uint32_t(kind));
        return;
    }
    // Dropping an earlier connection first means that a repeated subscription leaves one handler,
    // not two that would each pass the event to the LIFs.
    hal_conn_.disconnect();
    hal_conn_ = DeviceManager::SubscribeHalEvent([this](bool up) { HalEventHandler(up); });
    NIC_LOG_INFO("{}: Subscribed to HAL events", name());
}

void
FtlDev::UnsubscribeEvents (rareva::event_type_t kind)
{
    if (kind != rareva::EVENT_TYPE_HAL) {
        NIC_LOG_WARN("{}: Unknown event type {}", name(), uint32_t(kind));
        return;
    }
    hal_conn_.disconnect();
}

// Hands out pointers into the device, not copies: they hold only while the device lives, and the
// receiver must not free the spec, which the destructor deletes.
void
FtlDev::GetFtlDevInfo (FtlDevInfo *info)
{
    info->lif_base = &lif_base_;
    info->spec = spec_;
}

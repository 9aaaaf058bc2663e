// The crypto device's construction, its three start paths, its LIFs, the
// HAL events and its persistent record.
#include <cstdlib>
#include <cstring>

#include "crypt_lif.hpp"
#include "common/device_fatal.hpp"
#include "common/pstate_record.hpp"
#include "common/record_start.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/tuvel.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

// Brings the crypto device up by one of three start paths and takes it down again. A fresh start
// allocates LIF ids, interrupts, a register page and keys and plans card memory into `res`. The
// recovery and stateful starts claim the ids already in `res`, which the second constructor copies
// in. Each path then creates the LIFs in its own mode and opens the command page last, because
// commands and HAL events are passed on to those LIFs. HAL events reach the LIFs first and
// `fw_status` last.
constexpr uint64_t PSTATE_VERSION_MAGIC = 1;
constexpr const char *HBM_REGION = "cryptodev";
constexpr const char *HBM_RQ_REGION = "cryptodev_rq_rings";
// The one event number SubscribeEvents and UnsubscribeEvents accept; another number is logged and
// ignored.
constexpr uint32_t EVENT_HAL = 3;

sdk::lib::mem_allocator *
devcmd_allocator (void)
{
    sdk::lib::mem_allocator *region = sdk::lib::mem_allocator::get_region("devcmd");
    if (region == nullptr) {
        device_fatal("devcmd_region != nullptr");
    }
    return region;
}

// The version goes in after the memset, which would wipe it. InitPState uses this for a new
// record, and PSTATE_XFORM carries it as its initialiser.
void
pstate_init (uint8_t *rec)
{
    auto *p = reinterpret_cast<cryptdev_pstate_v1_s *>(rec);
    memset(rec, 0, sizeof(*p));
    p->version_magic = PSTATE_VERSION_MAGIC;
}

// The offsets span the bytes from `name` up to, but not including, `rsvd`. A field added between
// the two joins the span by itself; one placed before `name` or after `rsvd` does not.
constexpr pstate_xform_s PSTATE_XFORM = {
    sizeof(cryptdev_pstate_v1_s), offsetof(cryptdev_pstate_v1_s, name),
    offsetof(cryptdev_pstate_v1_s, rsvd) - offsetof(cryptdev_pstate_v1_s, name), pstate_init,
    "cryptdev pstate"};

}    // namespace

sdk::sdk_ret_t
cryptdev_pstate_v1_s::xform (const char *name, module_version_t curr, module_version_t prev,
                             sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store)
{
    return offload_pstate_xform(PSTATE_XFORM, name, curr, prev, to_store, from_store);
}

// The device takes ownership of the spec: the destructor deletes it, so it must come from `new`
// and the caller must not free it. `res` is not filled here; Init does that on a fresh start.
CryptDev::CryptDev (DeviceHost *manager, sdk::platform::devapi *api, void *spec_ptr,
                    PdClient *pd_client, struct ev_loop *ev_loop) :
    spec_(static_cast<crypt_devspec *>(spec_ptr)), devcmd_region(devcmd_allocator()),
    loop(ev_loop)
{
    host = manager;
    spec = spec_;
    pd = pd_client;
    dev_api = api;
}

// For the restart paths: `res` is copied by value, so the caller's may go afterwards, but the spec
// pointer is kept and owned as in the other constructor.
CryptDev::CryptDev (DeviceHost *manager, sdk::platform::devapi *api, CryptDevInfo *info,
                    PdClient *pd_client, struct ev_loop *ev_loop) :
    CryptDev(manager, api, info->spec, pd_client, ev_loop)
{
    res = *info->res;
}

// Events and pollers stop first, since their callbacks walk `lifs` and the command page. The spec
// goes last: the main LIF points into it, and the type and session count are still read here.
CryptDev::~CryptDev()
{
    UnsubscribeEvents(EVENT_HAL);
    DevcmdStop();
    for (BaseLif *lif : lifs) {
        delete lif;
    }
    lifs.clear();
    // This pointed at one of the LIFs just deleted through `lifs`, so it is cleared and not
    // deleted again.
    shared_lif = nullptr;
    if (spec_->type == CRYPT_DEV_TYPE_HOST) {
        DestroyHostDevice();
    }
    if (spec_->session_count != 0) {
        sdk::asic::pd::asicpd_tuvel_sym_free_key(res.key_index_base, spec_->session_count);
    }
    delete spec_;
}

void
CryptDev::InitPState (void)
{
    pstate = static_cast<cryptdev_pstate_v1_s *>(
        pstate_record_create(host, Name(), sizeof(cryptdev_pstate_v1_s)));
    pstate_init(reinterpret_cast<uint8_t *>(pstate));
    // pstate_init has zeroed the field, so copying at most one byte less than its size leaves a
    // terminating null however long the name is.
    strncpy(pstate->name, Name().c_str(), sizeof(pstate->name) - 1);
    NIC_LOG_INFO("{}: cryptdev pstate created with version_magic: {}", Name(),
                 uint64_t(pstate->version_magic));
}

// With no saved record the fallback leaves every `ring_init` flag zero, so the stateful start then
// restores no ring.
void
CryptDev::LoadPState (void)
{
    pstate = static_cast<cryptdev_pstate_v1_s *>(
        pstate_record_load(host, Name(), &cryptdev_pstate_v1_s::xform));
    if (pstate == nullptr) {
        // Nothing was saved: the device starts as a recovery start would.
        InitPState();
    }
}

// Numbers the used slots without gaps. If slots 0, 2 and 3 have a purpose and slot 1 has none,
// they map to 0, 1 and 2. Slot 1 also gets 0, so the map alone cannot tell an unused slot from the
// first used one; `ring_purpose` can.
void
CryptDev::CreateRingIdxMap (void)
{
    uint8_t next = 0;
    for (uint32_t slot = 0; slot < CRYPT_RING_SLOTS; slot++) {
        ring_idx_map[slot] = spec_->ring_purpose[slot] != CRYPT_RING_PURPOSE_NONE ? next++ : 0;
    }
}

void
CryptDev::PlanHbm (void)
{
    sdk::platform::utils::mpartition *mp = pd->mp_;
    crypt_hbm_regions_s regions{};
    uint64_t size = 0, rq_size = 0;
    regions.base = mp->start_addr(HBM_REGION, &size);
    // The size is checked against 32 bits before it is narrowed below, so a larger region is
    // refused and not cut short.
    if (size == 0 || size > UINT32_MAX ||
        regions.base == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        device_fatal("{}: failed to get HBM base for {}", Name(), HBM_REGION);
    }
    regions.size = uint32_t(size);
    regions.rq_base = mp->start_addr(HBM_RQ_REGION, &rq_size);
    // This region is optional: with size 0 the plan puts the response rings in the main region.
    // Clamping keeps a size of exactly 4 GiB from narrowing to 0 and looking absent.
    regions.rq_size = uint32_t(std::min<uint64_t>(rq_size, UINT32_MAX));
    if (!crypt_hbm_plan(Name(), *spec_, regions, &res)) {
        device_fatal("{}: hbm_addr <= hbm_base + hbm_size", Name());
    }
}

void
CryptDev::Init (void)
{
    InitPState();
    CreateRingIdxMap();

    // One id more than `lif_count`, for the shared LIF: with a count of 1, `lif_base` is the
    // crypto LIF and `lif_base + 1` the shared one.
    const uint32_t lifs_needed = spec_->lif_count + 1;
    sdk::sdk_ret_t ret = pd->lm_->alloc_id(&res.lif_base, lifs_needed);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to allocate {} lifs: {}", Name(), lifs_needed, int(ret));
    }
    NIC_LOG_DEBUG("{}: lif_base {} lif_count {}", Name(), res.lif_base, lifs_needed);

    int intr_base = pd->intr_alloc(spec_->intr_count);
    if (intr_base < 0) {
        device_fatal("{}: Failed to allocate {} interrupts: {}", Name(), spec_->intr_count,
                  intr_base);
    }
    res.intr_base = uint32_t(intr_base);
    NIC_LOG_DEBUG("{}: intr_base {} intr_count {}", Name(), res.intr_base, spec_->intr_count);

    // The page is zeroed before it is mapped and polled, as old bytes could look like a rung
    // doorbell or a finished command.
    res.regs_mem_addr = devcmd_region->alloc_4k_aligned(VORTA_DEV_PAGE_SIZE);
    if (res.regs_mem_addr == 0 ||
        sdk::lib::pal_memset(res.regs_mem_addr, 0, VORTA_DEV_PAGE_SIZE, 0) != sdk::lib::PAL_RET_OK) {
        device_fatal("{}: Failed to allocate registers", Name());
    }
    DevcmdRegMemMap();

    ret = sdk::asic::pd::asicpd_tuvel_sym_alloc_key(spec_->session_count, &res.key_index_base);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to allocate {} keys: {}", Name(), spec_->session_count, int(ret));
    }
    PlanHbm();

    if (spec_->type == CRYPT_DEV_TYPE_HOST) {
        if (!CreateHostDevice()) {
            device_fatal("{}: Failed to create PCI device", Name());
        }
    } else {
        NIC_LOG_DEBUG("{}: Not creating PCI device", Name());
    }
    CreateLifs(sdk::platform::SYSINIT_MODE_DEFAULT);
    StartPage();
}

// Claims exactly the ranges recorded in `res`, so the spec's counts must match those the ranges
// were allocated with. Card memory is not planned again; its addresses stay as copied.
void
CryptDev::ReserveResources (void)
{
    const uint32_t lifs_needed = spec_->lif_count + 1;
    sdk::sdk_ret_t ret = pd->lm_->reserve_id(res.lif_base, lifs_needed);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to reserve {} lifs: {}", Name(), lifs_needed, int(ret));
    }
    int rc = pd->intr_reserve(res.intr_base, spec_->intr_count);
    if (rc != 0) {
        device_fatal("{}: Failed to reserve {} interrupt(s): {}", Name(), spec_->intr_count, rc);
    }
    rc = devcmd_region->reserve_4K_aligned(res.regs_mem_addr, VORTA_DEV_PAGE_SIZE);
    if (rc != 0) {
        device_fatal("{}: Failed to reserve register mem: {}", Name(), rc);
    }
    // Unlike in Init the page is only mapped, not zeroed, so its contents survive the restart.
    DevcmdRegMemMap();
    ret = sdk::asic::pd::asicpd_tuvel_sym_reserve_key(res.key_index_base, spec_->session_count);
    if (ret != sdk::SDK_RET_OK) {
        device_fatal("{}: Failed to reserve {} keys: {}", Name(), spec_->session_count, int(ret));
    }
}

void
CryptDev::UpgradeRecoveryInit (void)
{
    NIC_LOG_INFO("{}: Recovery mode", Name());
    InitPState();
    CreateRingIdxMap();
    ReserveResources();
    // The page's status goes back to nothing until the pipeline is up again.
    devcmd_store(regs->fw_status, uint8_t(0));
    CreateLifs(sdk::platform::SYSINIT_MODE_RECOVERY);
    StartPage();
}

void
CryptDev::UpgradeStatefulInit (void)
{
    NIC_LOG_INFO("{}: Stateful init", Name());
    LoadPState();
    CreateRingIdxMap();
    ReserveResources();
    for (uint32_t slot = 0; slot < CRYPT_RING_SLOTS; slot++) {
        // Only rings the record marks as initialised are restored, and this comes before the LIFs
        // are created.
        if (pstate->ring_init[slot] &&
            sdk::asic::pd::asicpd_tuvel_restore_ring(ring_idx_to_ring_type(slot)) !=
                sdk::SDK_RET_OK) {
            device_fatal("{}: Could not restore ring {}", Name(), slot);
        }
    }
    CreateLifs(sdk::platform::SYSINIT_MODE_STATEFUL);
    StartPage();
}

void
CryptDev::CreateLifs (uint32_t mode)
{
    // The keys are shared out by whole division: 1000 sessions over 3 LIFs give 333 keys each. The
    // test avoids dividing by a zero `lif_count`.
    lif_res.reset(new crypt_lif_res_t{0, res.lif_base, res.intr_base, 0, res.key_index_base,
                                      spec_->lif_count ? spec_->session_count / spec_->lif_count
                                                       : 0});
    auto *lif = new CryptLif(*this, lif_res.get(), loop);
    // The crypto LIF must stay first: SetHalClient and AdminCmdHandler cast `lifs[0]` to CryptLif.
    lifs.push_back(lif);
    shared_lif = new CryptSharedLif(*this, res.lif_base + 1);
    lifs.push_back(shared_lif);
    if (!start_in_mode(sdk::platform::sysinit_mode_t(mode), *lif, *shared_lif)) {
        device_fatal("{}: unknown start mode {}", Name(), mode);
    }
}

// The information block is filled before the pollers run, and the watchers are set up before they
// are started.
void
CryptDev::StartPage (void)
{
    DevcmdRegInit();
    DevcmdInit();
    DevcmdStart();
    SubscribeEvents(EVENT_HAL);
}

// Needs the LIFs: before CreateLifs, `lifs.at(0)` throws.
void
CryptDev::SetHalClient (sdk::platform::devapi *api)
{
    dev_api = api;
    static_cast<CryptLif *>(lifs.at(0))->SetHalClient(api);
    shared_lif->SetHalClient(api);
}

void
CryptDev::HalEventHandler (bool up)
{
    for (BaseLif *lif : lifs) {
        lif->HalEventHandler(up);
    }
    // Setting IPC_MOCK_MODE to any value, even an empty one, skips the shared queues; the running
    // bit is still set.
    if (up && getenv("IPC_MOCK_MODE") == nullptr) {
        SharedQueuesInit();
    }
    SetFwStatus(up);
}

void
CryptDev::SubscribeEvents (uint32_t event)
{
    if (event != EVENT_HAL) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), event);
        return;
    }
    // Dropping an earlier connection first keeps one HAL event from being handled twice. The
    // callback holds a plain `this`, which is why the destructor disconnects it.
    hal_conn.disconnect();
    hal_conn = DeviceManager::SubscribeHalEvent([this](bool up) { HalEventHandler(up); });
    NIC_LOG_INFO("{}: Subscribed to HAL events", Name());
}

void
CryptDev::UnsubscribeEvents (uint32_t event)
{
    if (event != EVENT_HAL) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), event);
        return;
    }
    hal_conn.disconnect();
}

// Hands out pointers into the device, not copies. Both dangle once the device is deleted, so a
// successor must take what it needs before that.
void
CryptDev::GetCryptDevInfo (CryptDevInfo *info)
{
    info->res = &res;
    info->spec = spec_;
}

// The index is a position in `lifs`, not a LIF id: 0 is the crypto LIF, 1 the shared one, and a
// larger index gives null.
BaseLif *
CryptDev::LifFind (uint32_t index)
{
    return index < lifs.size() ? lifs[index] : nullptr;
}

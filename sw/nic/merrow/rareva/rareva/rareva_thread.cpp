// The device manager's thread: its start by role and start-up mode, the
// IPC events it forwards, its heartbeat and the exported entries.
#include "rareva/rareva_thread.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>

#include "api/device_manager.hpp"
#include "api/qdx_state.hpp"
#include "api/upg.hpp"
#include "ipc/event_ids.hpp"
#include "qdx/threads.hpp"
#include "qdx/trace_cb.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev_info.hpp"
#include "rareva/logger.hpp"
#include "rareva/thread_events.hpp"
#include "rareva/thread_profiles.hpp"
#include "rareva/thread_role.hpp"
#include "rareva/upg.hpp"

namespace rareva::rarevaapi {

// Atomic because the thread's callbacks set and clear it while other threads load it. A non-null
// value does not mean the devices exist yet; init_done tells that.
std::atomic<DeviceManager *> g_devmgr{nullptr};
sdk::event_thread::prepare_t g_ev_prepare;

namespace {

using sdk::platform::port_status_s;

constexpr const char *SHMSTORE_MODULE = "rareva";
constexpr double HEARTBEAT_FIRST_S = 10.0;
constexpr double HEARTBEAT_EVERY_S = 1.0;
// 100 ms in nanoseconds, the unit of elapsed_ns. With a pause of 1,000 microseconds between tries,
// that makes roughly 100 tries at most.
constexpr long SECONDARY_STORE_WAIT_NS = 100000000;
constexpr useconds_t SECONDARY_STORE_RETRY_US = 1000;

// A signal handler may touch an atomic only when it is lock-free; one with a lock could deadlock
// against the thread it interrupted.
static_assert(std::atomic<sig_atomic_t>::is_always_lock_free);
// Written by the SIGUSR2 handler, taken by the heartbeat tick.
std::atomic<sig_atomic_t> g_sigusr2{0};
sdk::event_thread::timer_t g_hb_timer;
// Set by stores_fill in the primary role and read again when the chip comes up. A secondary leaves
// it at the default and goes by its role instead.
sdk::platform::sysinit_mode_t g_init_mode = sdk::platform::SYSINIT_MODE_DEFAULT;
// The agent's state the profiles are chosen from again on event 50.
const api::qdx_state *g_state;

// A start that cannot complete leaves the process without its devices: it
// ends here, with a status a supervisor sees.
[[noreturn]] void
start_failed (const char *why)
{
    QDX_TRACE_ERR("Device manager start failed: %s", why);
    fprintf(stderr, "rareva: device manager start failed: %s\n", why);
    // _exit does not flush the standard streams, so the message would be lost without these calls.
    // It also skips exit handlers and static destructors.
    fflush(stdout);
    fflush(stderr);
    _exit(EXIT_FAILURE);
}

// The monotonic clock is not moved by changes to the wall time. A negative nanosecond part is
// fine: from 5 s 900,000,000 ns to 6 s 100,000,000 ns is 1,000,000,000 - 800,000,000 = 200,000,000
// ns.
long
elapsed_ns (const timespec &since)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

// The secondary process waits, for a while, for the primary's store.
void
oper_shmstore_check (void)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    sdk::sdk_ret_t ret;
    while ((ret = api::upg_secondary_oper_shmstore_open(SHMSTORE_MODULE,
                                                        api::QDX_SHMSTORE_ID_DEVMGR)) ==
           sdk::SDK_RET_RETRY) {
        // Only a retry answer comes here; another error leaves the loop at once and is reported
        // below it.
        if (elapsed_ns(start) > SECONDARY_STORE_WAIT_NS) {
            start_failed("the primary's state store did not come in time");
        }
        usleep(SECONDARY_STORE_RETRY_US);
    }
    if (ret != sdk::SDK_RET_OK) {
        start_failed("the primary's state store does not open");
    }
}

// Stateful start-up counts as hitless here, so both take the same manager calls at the start and
// when the chip comes up.
bool
hitless_mode (sdk::platform::sysinit_mode_t mode)
{
    return mode == sdk::platform::SYSINIT_MODE_HITLESS ||
           mode == sdk::platform::SYSINIT_MODE_STATEFUL;
}

// Recovery is handled like a graceful upgrade. A mode that neither this nor hitless_mode accepts
// gets the full initialisation with profiles.
bool
graceful_mode (sdk::platform::sysinit_mode_t mode)
{
    return mode == sdk::platform::SYSINIT_MODE_GRACEFUL ||
           mode == sdk::platform::SYSINIT_MODE_RECOVERY;
}

// Chooses the manager's stores by role. A secondary first waits for the primary's store, then uses
// the restore store as its backup_store and sets no restore_store or module version. A primary
// without a backup store falls back to the restore store, and either role ends with the manager's
// default store when it still has none.
void
stores_fill (devicemgr_cfg_s *cfg)
{
    using namespace api;
    if (rareva::role_is_secondary()) {
        oper_shmstore_check();
        cfg->backup_store = restore_shmstore(QDX_SHMSTORE_ID_DEVMGR);
    } else {
        // Must be set before manager_start, which picks the kind of start from it, and before
        // module_version below, which gets 1 for a hitless mode and 0 otherwise.
        g_init_mode = init_mode();
        cfg->backup_store = backup_shmstore(QDX_SHMSTORE_ID_DEVMGR);
        cfg->restore_store = restore_shmstore(QDX_SHMSTORE_ID_DEVMGR);
        cfg->module_version = module_version(SHMSTORE_MODULE, hitless_mode(g_init_mode) ? 1 : 0);
        if (cfg->backup_store == nullptr) {
            cfg->backup_store = cfg->restore_store;
        }
    }
    if (cfg->backup_store == nullptr) {
        cfg->backup_store = DeviceManager::default_shmstore_init();
    }
}

// The role is tested first, since a secondary's g_init_mode is still the default and would
// otherwise lead to the full initialisation. Device profiles are loaded here only on that full
// path.
void
manager_start (DeviceManager *dm, devicemgr_cfg_s *cfg, const rareva::thread_profiles_s &profiles)
{
    if (rareva::role_is_secondary()) {
        dm->SoftInit(cfg);
    } else if (graceful_mode(g_init_mode)) {
        dm->UpgradeGracefulInit(cfg);
    } else if (hitless_mode(g_init_mode)) {
        dm->UpgradeHitlessInit(cfg);
    } else {
        dm->Init(cfg);
        dm->LoadPlatformDevProfile(profiles.platform);
        // When the profile is to come by message, it is left to the handler that ipc_listen
        // subscribes under the same flag.
        if (!cfg->host_dev_profile_by_msg) {
            dm->LoadHostDevProfile(profiles.host, profiles.host_mac);
        }
    }
}

void
sigusr2_handler (int)
{
    // Printing and toggling the logger are not safe inside a signal handler, so it just leaves a
    // mark for heartbeat_tick. Several signals before a tick count as one.
    g_sigusr2 = 1;
}

void
sigusr2_init (void)
{
    struct sigaction act = {};
    act.sa_handler = sigusr2_handler;
    sigemptyset(&act.sa_mask);
    sigaction(SIGUSR2, &act, nullptr);
}

// Runs on the event loop, so a SIGUSR2 takes effect at the next tick: within about a second, or up
// to ten right after the start.
void
heartbeat_tick (sdk::event_thread::timer_t *)
{
    // Taken before the toggle: a signal during it toggles on the next tick.
    if (g_sigusr2.exchange(0)) {
        printf("SIGUSR2 received\n");
        utils::logger::toggle_debug();
    }
    if (sdk::lib::thread *self = sdk::lib::thread::t_curr_thread_) {
        self->punch_heartbeat();
    }
}

void
flush_std_streams (sdk::event_thread::prepare_t *)
{
    fflush(stdout);
    fflush(stderr);
}

// The handlers get no context and load g_devmgr for themselves, so an event that finds no manager
// is logged and dropped. The request handler answers even then, with a retry.
void
ipc_listen (struct ev_loop *loop, bool host_profiles_by_msg)
{
    using namespace sdk::ipc;
    ipc_init_ev(core::THREAD_ID_RAREVA, loop);
    subscribe(EVENT_ID_PORT_STATUS, port_event_handler_, nullptr);
    subscribe(EVENT_ID_XCVR_STATUS, xcvr_event_handler_, nullptr);
    subscribe(EVENT_ID_ASIC_INIT_DONE, asic_init_done_event_handler_, nullptr);
    subscribe(EVENT_ID_HOST_DEV_UP, host_dev_up_event_handler_, nullptr);
    subscribe(EVENT_ID_HOST_DEV_DOWN, host_dev_down_event_handler_, nullptr);
    if (host_profiles_by_msg) {
        subscribe(EVENT_ID_HOST_DEV_PROFILE_UPD, host_device_profile_upd_event_handler_, nullptr);
    }
    reg_request_handler(MSG_ID_FTL_DEV_INFO, ftldev_info_handler_, nullptr);
}

// The manager of an event, or null with a line when there is none.
DeviceManager *
event_manager (const char *event)
{
    DeviceManager *dm = g_devmgr.load();
    if (dm == nullptr) {
        QDX_TRACE_ERR("No device manager for the %s event", event);
    }
    return dm;
}

void
short_event (const char *event, size_t length)
{
    QDX_TRACE_ERR("Dropped a %s event of %zu bytes, too short", event, length);
}

}    // namespace

// The order matters: the state gives profiles and configuration, the stores settle the start-up
// mode, and the manager is built and started before IPC events are subscribed to. The secondary
// role skips IPC and the stream flushing but has the heartbeat too.
void
rareva_thread_init (void *ctx)
{
    auto *self = static_cast<sdk::event_thread::event_thread *>(ctx);
    // The data is taken as the base class first and then cast down, so that an offset between base
    // and derived object is applied.
    g_state = static_cast<const api::qdx_state *>(
        static_cast<core::qdx_state_base *>(sdk::lib::thread::t_curr_thread_->data()));
    rareva::thread_profiles_s profiles = rareva::thread_profiles(*g_state);
    utils::logger::init();
    // Early, because the default action of SIGUSR2 ends the process; one that arrives during the
    // long start is now merely noted.
    sigusr2_init();
    QDX_TRACE_INFO("Initializing device manager, arm devices %s, host devices %s",
                   profiles.platform.c_str(), profiles.host.c_str());
    devicemgr_cfg_s cfg = rareva::devmgr_cfg_from_state(*g_state);
    // An exception from the stores, the constructor or the start ends the process, so the code
    // after this block has a started manager.
    try {
        stores_fill(&cfg);
        cfg.loop = self->loop();
        // Published before it is started, so other threads can load it in between;
        // rareva_init_done therefore tests init_done as well as the pointer.
        g_devmgr = new DeviceManager(&cfg);
        manager_start(g_devmgr.load(), &cfg, profiles);
    } catch (const std::exception &e) {
        start_failed(e.what());
    }
    if (!rareva::role_is_secondary()) {
        ipc_listen(self->loop(), cfg.host_dev_profile_by_msg);
        sdk::event_thread::prepare_init(&g_ev_prepare, flush_std_streams);
        sdk::event_thread::prepare_start(&g_ev_prepare);
        if (g_init_mode == sdk::platform::SYSINIT_MODE_DEFAULT) {
            rareva::rareva_backup_objs();
        }
        rareva::rareva_upg_init();
    }
    sdk::event_thread::timer_init(&g_hb_timer, heartbeat_tick, HEARTBEAT_FIRST_S,
                                  HEARTBEAT_EVERY_S);
    sdk::event_thread::timer_start(&g_hb_timer);
    QDX_TRACE_INFO("Listening to events ...");
}

// Undoes what the init callback set up, with the same split by role: a secondary started neither
// the prepare watcher nor IPC.
void
rareva_thread_exit (void *)
{
    sdk::event_thread::timer_stop(&g_hb_timer);
    // The pointer is cleared before the manager is destroyed, so a load made during the
    // destruction gives null. Deleting null does nothing.
    delete g_devmgr.exchange(nullptr);
    if (!rareva::role_is_secondary()) {
        sdk::event_thread::prepare_stop(&g_ev_prepare);
        sdk::ipc::ipc_exit();
    }
}

// Empty because this thread's events arrive through the handlers that ipc_listen registers.
void
rareva_event_handler (void *, void *)
{
}

sdk::sdk_ret_t
rareva_thread_suspend_cb (void *)
{
    // The devices' state goes into the store the next instance reads.
    if (api::target_shmstore(api::QDX_SHMSTORE_ID_DEVMGR) == nullptr) {
        // Without a target store there is nowhere to save to, and the suspend still counts as a
        // success.
        return sdk::SDK_RET_OK;
    }
    return rareva::upg::upg_pstate_sync_handler(true);
}

sdk::sdk_ret_t
rareva_thread_resume_cb (void *)
{
    return sdk::SDK_RET_OK;
}

core::rareva_entries_s
rareva_thread_entries (void)
{
    return {
        .init = rareva_thread_init,
        .exit = rareva_thread_exit,
        .event = rareva_event_handler,
        .suspend = rareva_thread_suspend_cb,
        .resume = rareva_thread_resume_cb,
    };
}

// Like the other status events: decode, refuse a short payload, then forward. The status is
// uninitialised until the decoder returns true, so nothing may read it before that check.
void
port_event_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    port_status_s status;
    if (!rareva::port_event_decode(msg->data(), msg->length(), &status)) {
        return short_event("port", msg->length());
    }
    QDX_TRACE_DEBUG("Rcvd port event for ifidx 0x%x, speed %u, status %u  fec_type %u",
                    unsigned(status.id), unsigned(status.speed), unsigned(status.status),
                    unsigned(status.fec_type));
    if (DeviceManager *dm = event_manager("port")) {
        dm->LinkEventHandler(&status);
    }
}

void
xcvr_event_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    port_status_s status;
    if (!rareva::xcvr_event_decode(msg->data(), msg->length(), &status)) {
        return short_event("xcvr", msg->length());
    }
    if (DeviceManager *dm = event_manager("xcvr")) {
        dm->XcvrEventHandler(&status);
    }
    QDX_TRACE_DEBUG("Rcvd xcvr event for ifidx 0x%x, state %u, cable type %upid %u",
                    unsigned(status.id), unsigned(status.xcvr.state), unsigned(status.xcvr.phy),
                    unsigned(status.xcvr.pid));
}

void
asic_init_done_event_handler_ (sdk::ipc::ipc_msg_ptr, const void *)
{
    DeviceManager *dm = event_manager("ASIC init done");
    if (dm == nullptr) {
        return;
    }
    QDX_TRACE_DEBUG("Rcvd ASIC init done event, init mode %u", unsigned(g_init_mode));
    // Uses the mode that manager_start used, so the manager is told through the handler that
    // matches its own start.
    if (hitless_mode(g_init_mode)) {
        dm->UpgradeHitlessHalEventHandler(true);
    } else if (graceful_mode(g_init_mode)) {
        dm->UpgradeGracefulHalEventHandler(true);
    } else {
        dm->HalEventHandler(true);
    }
    // Readers of the LIFs wait for the devices the manager has now made.
    if (dm->init_done) {
        api::device_manager_init_signal();
    }
}

namespace {

// Shared by the up and down handlers, which differ in the flag alone; lif is set only once the
// decoder accepts the payload.
void
host_dev_event (sdk::ipc::ipc_msg_ptr msg, bool up)
{
    port_status_s status;
    uint16_t lif;
    const char *event = up ? "host dev up" : "host dev down";
    if (!rareva::host_dev_event_decode(msg->data(), msg->length(), up, &status, &lif)) {
        return short_event(event, msg->length());
    }
    QDX_TRACE_DEBUG("Rcvd %s event for lif %u", event, unsigned(lif));
    if (DeviceManager *dm = event_manager(event)) {
        dm->LifEventHandler(&status, lif);
    }
}

}    // namespace

void
host_dev_up_event_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    host_dev_event(msg, true);
}

void
host_dev_down_event_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    host_dev_event(msg, false);
}

void
host_device_profile_upd_event_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    // The profile comes from the agent's state; the number is only logged.
    uint32_t profile = 0;
    // The number is four bytes at offset 8, hence at least 12. A shorter message is still acted on
    // and logs profile 0. The copy avoids an unaligned read.
    if (msg->data() != nullptr && msg->length() >= 12) {
        memcpy(&profile, static_cast<const uint8_t *>(msg->data()) + 8, sizeof(profile));
    }
    // Worked out again from the current state, since the choice may differ from the one made at
    // the start.
    rareva::thread_profiles_s profiles = rareva::thread_profiles(*g_state);
    QDX_TRACE_DEBUG("Rcvd host device profile upd event device profile %u", profile);
    DeviceManager *dm = event_manager("host device profile");
    if (dm == nullptr) {
        return;
    }
    // A profile the manager cannot take leaves the devices it made so far.
    try {
        dm->LoadHostDevProfile(profiles.host, profiles.host_mac);
    } catch (const std::exception &e) {
        QDX_TRACE_ERR("Host device profile %s not loaded: %s", profiles.host.c_str(), e.what());
    }
}

// The request's payload is not read. A null manager still yields a full-size answer with the retry
// code, so the client is not left waiting.
void
ftldev_info_handler_ (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    rareva::ftl_dev_info_rsp_s rsp = rareva::ftl_dev_info(g_devmgr.load());
    QDX_TRACE_DEBUG("Sending message for ageing device config");
    sdk::ipc::respond(msg, &rsp, sizeof(rsp));
}

DeviceManager *
devmgr_if (void)
{
    return g_devmgr.load();
}

}    // namespace rareva::rarevaapi

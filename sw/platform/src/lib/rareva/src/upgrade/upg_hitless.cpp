// The hitless upgrade's stages: the old instance disables its queues and
// stops its service, the new one synchronises, starts and enables them;
// repeal and rollback undo what the stages got to. The ready stage waits
// for the management LIFs and the periodic sync keeps the saved state
// fresh, both on the shared 10 s timer.
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "upg_module.hpp"

namespace rareva::upg {

namespace {

using detail::module;

// Sends the device manager its hitless events in a fixed order and records the progress in
// queue_step and service_step. Pre-switchover and switchover clear both flags and set each one
// just before its event, so repeal and rollback can undo the steps that were tried, including one
// that failed. The ready stage returns SDK_RET_IN_PROGRESS and answers through respond from its
// timer; the other handlers return their result directly. The ready wait and the periodic sync
// take turns on shared_timer, and sync_timer_running tells whether the sync has it. Repeal also
// leaves a mark that makes exit reset the devices.
constexpr double SHARED_PERIOD_S = 10.0;
// The number of ticks that may find the LIFs still coming up. With 3, the checks at 0, 10 and 20 s
// are counted and the one at 30 s ends in a timeout; with 12 the timeout comes at 120 s.
constexpr uint32_t READY_LIMIT_HW = 3;
constexpr uint32_t READY_LIMIT_SIM = 12;

const char *
ret_name (sdk::sdk_ret_t ret)
{
    return sdk::SDK_RET_ENTRIES_str(ret);
}

// A tick ends the wait unless the LIFs are still coming up, the sync worked and retries are left.
// An error from CheckMnicsUp skips the sync and is passed on as the answer.
void
upg_ready_timer_func (void *ctx)
{
    detail::upg_module_s &m = module();
    DeviceManager *dm = detail::hitless_manager();
    sdk::sdk_ret_t ret = dm ? dm->CheckMnicsUp() : sdk::SDK_RET_ERR;
    if (ret == sdk::SDK_RET_OK || ret == sdk::SDK_RET_IN_PROGRESS) {
        // dm cannot be null here, since a missing manager gives SDK_RET_ERR above. The sync runs
        // on waiting ticks too, and its failure turns even a finished check into an error.
        sdk::sdk_ret_t sync = dm->HitlessUpgHandler(UPG_EVENT_SYNC);
        if (sync != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("ready stage sync config failed ret: {}", ret_name(sync));
            ret = sdk::SDK_RET_ERR;
        } else if (ret == sdk::SDK_RET_IN_PROGRESS) {
            if (m.ready_ticks < m.ready_limit) {
                m.ready_ticks++;
                return;
            }
            // No answer follows an "in progress": the wait has ended.
            NIC_LOG_ERR("ready stage: management LIFs still not up after {} retries",
                        m.ready_ticks);
            ret = sdk::SDK_RET_TIMEOUT;
        }
    }
    NIC_LOG_INFO("[{}:{}] upgrade ready event completed, ret: {} time expired: {}",
                 "upg_ready_timer_func", __LINE__, ret_name(ret), m.ready_ticks);
    m.ready_ticks = 0;
    // Stopped before the answer, because the callback may start the periodic sync on this same
    // timer, and a later stop would end it.
    m.shared_timer.stop();
    detail::respond(ret, ctx);
}

// A failed sync is only logged and the timer keeps running, so the next attempt follows 10 s
// later.
void
upg_sync_timer_func (void *)
{
    DeviceManager *dm = detail::hitless_manager();
    sdk::sdk_ret_t ret = dm ? dm->HitlessUpgHandler(UPG_EVENT_SYNC) : sdk::SDK_RET_ERR;
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("pstate sync in timer failed ret: {}", ret_name(ret));
    }
}

}    // namespace

namespace detail {

// Looks the instance up on each call, unlike the graceful stages, which keep the pointer taken by
// upg_ev_init.
DeviceManager *
hitless_manager (void)
{
    if (DeviceManager::instance == nullptr) {
        NIC_LOG_ERR("Upgrade stage without a device manager");
    }
    return DeviceManager::instance;
}

}    // namespace detail

sdk::sdk_ret_t
upg_pre_switchover_handler (void *)
{
    detail::upg_module_s &m = module();
    // Flags from an earlier stage must not reach repeal: after the early return below both are
    // false, and repeal sends no event.
    m.queue_step = m.service_step = false;
    NIC_LOG_INFO("upgrade pre switchover handler started");
    DeviceManager *dm = detail::hitless_manager();
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    NIC_LOG_DEBUG("pre switchover handler - disable queue");
    // Set before the event so that a failed disable is undone as well. If it fails, repeal sends
    // only ENABLEQ; if the service stop below fails, repeal sends SERVICE_START and then ENABLEQ.
    m.queue_step = true;
    sdk::sdk_ret_t ret = dm->HitlessUpgHandler(UPG_EVENT_DISABLEQ);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("pre switchover disable queue failed");
        return ret;
    }
    NIC_LOG_DEBUG("pre switchover handler - service stop");
    m.service_step = true;
    if (dm->HitlessUpgHandler(UPG_EVENT_SERVICE_STOP) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("pre switchover service stop failed");
        return sdk::SDK_RET_ERR;
    }
    NIC_LOG_INFO("upgrade pre switchover handler completed");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_switchover_handler (void *)
{
    detail::upg_module_s &m = module();
    m.queue_step = m.service_step = false;
    NIC_LOG_INFO("upgrade switchover handler started");
    DeviceManager *dm = detail::hitless_manager();
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    NIC_LOG_DEBUG("switchover handler - sync config");
    // Runs before either flag is set, so a failed sync leaves rollback with nothing to undo.
    sdk::sdk_ret_t ret = dm->HitlessUpgHandler(UPG_EVENT_SYNC);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("switchover sync config failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_UPG_PSTATE_SYNC_ERR;
    }
    NIC_LOG_DEBUG("switchover handler - service start");
    // If the start fails, only this flag is set, and rollback skips the queues and sends
    // SERVICE_STOP alone.
    m.service_step = true;
    if ((ret = dm->HitlessUpgHandler(UPG_EVENT_SERVICE_START)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("switchover service start failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR;
    }
    NIC_LOG_DEBUG("switchover handler - enable queue");
    m.queue_step = true;
    if ((ret = dm->HitlessUpgHandler(UPG_EVENT_ENABLEQ)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("switchover enable queue failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR;
    }
    NIC_LOG_INFO("upgrade switchover handler completed");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_ready_handler (void *ctx)
{
    NIC_LOG_INFO("upgrade ready handler started");
    DeviceManager *dm = detail::hitless_manager();
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    detail::upg_module_s &m = module();
    const bool card = dm->platform_type == sdk::platform::PLATFORM_TYPE_HAPS ||
                      dm->platform_type == sdk::platform::PLATFORM_TYPE_HW;
    m.ready_limit = card ? READY_LIMIT_HW : READY_LIMIT_SIM;
    m.ready_ticks = 0;
    // The start below takes the shared timer over from a periodic sync. With the flag cleared, a
    // later repeal or a pstate stop does not end the ready wait by mistake.
    m.sync_timer_running = false;
    m.shared_timer.start(dm->evloop, SHARED_PERIOD_S, upg_ready_timer_func, ctx);
    return sdk::SDK_RET_IN_PROGRESS;
}

sdk::sdk_ret_t
upg_hitless_repeal_handler (void *)
{
    detail::upg_module_s &m = module();
    NIC_LOG_INFO("upgrade repeal handler started");
    // Set ahead of the returns below, so exit resets the devices even when the repeal itself
    // fails.
    m.repealed = true;
    DeviceManager *dm = detail::hitless_manager();
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret;
    // Undoes pre-switchover in reverse: the queues were disabled first and the service stopped
    // second, so the service comes back before the queues are enabled.
    if (m.service_step) {
        NIC_LOG_DEBUG("repeal handler - service start");
        if ((ret = dm->HitlessUpgHandler(UPG_EVENT_SERVICE_START)) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("Upgrade repeal service start failed ret: {}", ret_name(ret));
            return sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR;
        }
    }
    if (m.queue_step) {
        NIC_LOG_DEBUG("repeal handler - enable queue");
        if ((ret = dm->HitlessUpgHandler(UPG_EVENT_ENABLEQ)) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("Upgrade repeal hndlr enable queue failed ret: {}", ret_name(ret));
            return sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR;
        }
    }
    NIC_LOG_INFO("upgrade repeal handler completed");
    if (m.sync_timer_running) {
        m.shared_timer.stop();
        m.sync_timer_running = false;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_rollback_handler (void *)
{
    detail::upg_module_s &m = module();
    NIC_LOG_INFO("upgrade rollback handler started");
    DeviceManager *dm = detail::hitless_manager();
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret;
    NIC_LOG_DEBUG("rollback handler - disable queue");
    // Undoes switchover in reverse, queues before service. ret gets a value only when the step was
    // taken, and the short-circuit keeps it from being read otherwise.
    if (m.queue_step && (ret = dm->HitlessUpgHandler(UPG_EVENT_DISABLEQ)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Upgrade rollback disable queue failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_DEVICE_QUIESCE_START_ERR;
    }
    NIC_LOG_DEBUG("rollback handler - service stop");
    if (m.service_step &&
        (ret = dm->HitlessUpgHandler(UPG_EVENT_SERVICE_STOP)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Upgrade rollback service stop failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_DEVICE_QUIESCE_START_ERR;
    }
    NIC_LOG_INFO("upgrade rollback handler completed");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_hitless_exit_handler (void *)
{
    detail::upg_module_s &m = module();
    if (!m.repealed) {
        return sdk::SDK_RET_OK;
    }
    // Cleared before the reset, so a second exit returns SDK_RET_OK without another try even if
    // this reset fails.
    m.repealed = false;
    DeviceManager *dm = detail::hitless_manager();
    // The domain is the one upg_ev_init recorded; until that has run, domain_b is false and dom_a
    // is used.
    sdk::sdk_ret_t ret = dm ? dm->DeviceResetHandler(m.domain_b ? "dom_b" : "dom_a")
                            : sdk::SDK_RET_ERR;
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Upgrade exit hndlr mnic reset failed ret: {}", ret_name(ret));
        return sdk::SDK_RET_DEVICE_RESET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Syncs once right away, even when asked to stop, and the caller gets that sync's result. A failed
// sync does not keep the timer from being started or stopped.
sdk::sdk_ret_t
upg_pstate_sync_handler (bool stop)
{
    detail::upg_module_s &m = module();
    NIC_LOG_INFO("upgrade pstate sync handler started");
    DeviceManager *dm = detail::hitless_manager();
    sdk::sdk_ret_t ret = dm ? dm->HitlessUpgHandler(UPG_EVENT_SYNC) : sdk::SDK_RET_ERR;
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("switchover sync config failed ret: {}", ret_name(ret));
        ret = sdk::SDK_RET_UPG_PSTATE_SYNC_ERR;
    }
    if (stop) {
        if (m.sync_timer_running) {
            m.shared_timer.stop();
            m.sync_timer_running = false;
        }
    } else if (!m.sync_timer_running && dm != nullptr) {
        // The first tick comes on the loop's next turn, so another sync soon follows the one
        // above, then one every 10 s. A repeated call while the sync is running does not restart
        // the period.
        m.shared_timer.start(dm->evloop, SHARED_PERIOD_S, upg_sync_timer_func, nullptr);
        m.sync_timer_running = true;
    }
    return ret;
}

}    // namespace rareva::upg

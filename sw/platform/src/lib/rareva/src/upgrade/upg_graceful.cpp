// The graceful upgrade's stages: quiesce and reset the devices, waiting on
// a 0.1 s timer until the device manager reports them there, and the
// compatibility check before the upgrade starts.
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "upg_module.hpp"

namespace rareva::upg {

namespace {

using detail::module;

// The link-down, host-down and pre-respawn handlers differ only in a table row: wait_stage sends
// the row's event, starts wait_timer and returns SDK_RET_IN_PROGRESS, and upg_timer_func later
// delivers the final result through respond with the same ctx. Compat check, exit and repeal
// finish within the call and are tied together by upgrade_started, which decides whether exit
// still owes the devices a clean-up. The wait lives in one set of module fields, so a new wait
// replaces the one before it. upg_ev_init has to come first, since it supplies the manager and the
// callbacks.
constexpr double WAIT_PERIOD_S = 0.1;
constexpr uint32_t WAIT_LIMIT = 600;    // 60 s for each state
// The one value of the reset-status callback that holds the answer back; any other counts as done.
constexpr int RESET_NOT_DONE = -1;

const char *
state_name (uint32_t state)
{
    return state >= UPG_STATE_DEVICES_ACTIVE && state <= UPG_STATE_DEVICES_RESET
               ? DeviceManager::upg_state_to_str(state)
               : "UNKNOWN_STATE";
}

// The graceful stages' manager; null with an error line before upg_ev_init.
DeviceManager *
graceful_manager (const char *stage)
{
    DeviceManager *dm = module().dm;
    if (dm == nullptr) {
        NIC_LOG_ERR("{}: no device manager, upgrade events were never initialised", stage);
    }
    return dm;
}

// Without a callback the reset counts as done, so the device state alone then ends the wait.
bool
reset_done (void)
{
    const auto &cb = module().reset_status;
    return !cb || cb() != RESET_NOT_DONE;
}

// Steps to the next state once the one waited for is reached (or its wait
// ran out): from quiesced on to reset, from active on to quiesced.
void
wait_advance (detail::upg_module_s &m)
{
    switch (m.wait_target) {
    case UPG_STATE_DEVICES_QUIESCED:
        // The reset wait is the last one: it gets a fresh count of 600 ticks and ends in an answer
        // instead of another step. As the count restarts, a quiesce wait that ran out has no
        // bearing on the status sent later.
        m.wait_target = UPG_STATE_DEVICES_RESET;
        m.dm->GracefulUpgHandler(UPG_EVENT_DEVICE_RESET);
        m.wait_ticks = 0;
        m.advance = false;
        m.respond = true;
        break;
    case UPG_STATE_DEVICES_ACTIVE:
        // advance stays set, so reaching quiesced leads to the case above on a later tick.
        m.wait_target = UPG_STATE_DEVICES_QUIESCED;
        m.dm->GracefulUpgHandler(UPG_EVENT_QUIESCE);
        m.wait_ticks = 0;
        m.respond = false;
        break;
    default:
        NIC_LOG_ERR("Undefined device's next state from current state: {}",
                    DeviceManager::upg_state_to_str(m.dm->upg_state));
        break;
    }
    NIC_LOG_DEBUG("[{}:{}] Moving upgrade state machine to next level {}", "upg_timer_func",
                  __LINE__, state_name(m.wait_target));
}

// States are compared by order, so devices already past the target end the wait too. From there on
// a timeout is told from success only by wait_ticks having reached wait_limit.
void
upg_timer_func (void *ctx)
{
    detail::upg_module_s &m = module();
    uint32_t state = m.dm->GetUpgradeState();
    if (state < m.wait_target) {
        // Only ticks below the target are counted: 599 of them return here and the 600th falls
        // through as a timeout. With the first tick due at once, that is about 59.9 s after the
        // start.
        if (++m.wait_ticks < m.wait_limit) {
            return;
        }
        NIC_LOG_ERR("Timeout occurred while waiting for all devices to go in {} state",
                    m.wait_target);
    } else if (m.wait_ticks >= m.wait_limit) {
        // The wait ran out on an earlier tick, but the reset status held the answer back. Devices
        // that arrive this late do not turn the result into a success.
        NIC_LOG_ERR("Timeout occurred while waiting for all devices to go in {} state",
                    m.wait_target);
    } else {
        NIC_LOG_DEBUG("[{}:{}] All devices are in {} state after {} retry", "upg_timer_func",
                      __LINE__, state_name(state), m.wait_ticks);
    }
    // Only the reset wait also asks the reset-status callback. While that returns -1 no answer
    // goes out, and the timer keeps ticking to ask again.
    if (m.advance) {
        wait_advance(m);
    } else if (m.respond && (m.wait_target != UPG_STATE_DEVICES_RESET || reset_done())) {
        NIC_LOG_DEBUG("[{}:{}] Sending App Response to hal upgrade client", "upg_timer_func",
                      __LINE__);
        // Stopped before the answer: if the callback starts another waiting stage, that stage uses
        // this same timer, and a stop afterwards would end the new wait.
        m.wait_timer.stop();
        detail::respond(m.wait_ticks < m.wait_limit ? sdk::SDK_RET_OK : sdk::SDK_RET_ERR, ctx);
    }
}

void
wait_start (uint32_t target, bool advance, bool respond, void *ctx)
{
    detail::upg_module_s &m = module();
    m.wait_target = target;
    m.wait_ticks = 0;
    m.wait_limit = WAIT_LIMIT;
    m.advance = advance;
    m.respond = respond;
    m.wait_timer.start(m.dm->evloop, WAIT_PERIOD_S, upg_timer_func, ctx);
}

// The row of a stage that sends one event and then waits.
struct wait_stage_s {
    const char *entry;
    UpgradeEvent event;
    const char *failure;
    sdk::sdk_ret_t failure_ret;
    const char *waiting;
    uint32_t target;
    // Each row below sets exactly one of these two: advance carries on to another state, respond
    // ends the wait with an answer.
    bool advance;
    bool respond;
};

constexpr const char *QUIESCE_FAILED =
    "UPG_EVENT_QUIESCE event Failed! Cannot continue upgrade FSM";

constexpr wait_stage_s LINK_DOWN = {
    "In linkdown handler", UPG_EVENT_QUIESCE, QUIESCE_FAILED,
    sdk::SDK_RET_DEVICE_QUIESCE_START_ERR,
    "Starting timer thread to check whether all devices are quiesced or not ...",
    UPG_STATE_DEVICES_QUIESCED, false, true};
constexpr wait_stage_s HOST_DOWN = {
    "In host down handler", UPG_EVENT_DEVICE_RESET,
    "UPG_EVENT_DEVICE_RESET event Failed! Cannot continue upgrade FSM",
    sdk::SDK_RET_DEVICE_RESET_ERR,
    "Starting timer thread to check whether all devices are in reset or not ...",
    UPG_STATE_DEVICES_RESET, false, true};
// Goes through two waits on one timer: quiesce first, then wait_advance sends the reset event and
// turns respond on, so the answer comes only after the reset wait.
constexpr wait_stage_s PRE_RESPAWN = {
    "In failed handler", UPG_EVENT_QUIESCE, QUIESCE_FAILED,
    sdk::SDK_RET_DEVICE_QUIESCE_START_ERR,
    "Waiting for LinkDown event response from eth drivers",
    UPG_STATE_DEVICES_QUIESCED, true, false};

// A missing manager or a failed event is reported by the return value alone: no timer starts and
// respond is not called for it.
sdk::sdk_ret_t
wait_stage (const char *handler, const wait_stage_s &stage, void *ctx)
{
    NIC_LOG_DEBUG("[{}:{}] {}", handler, __LINE__, stage.entry);
    DeviceManager *dm = graceful_manager(handler);
    if (dm == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    if (dm->GracefulUpgHandler(stage.event) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}", stage.failure);
        return stage.failure_ret;
    }
    NIC_LOG_DEBUG("[{}:{}] {}", handler, __LINE__, stage.waiting);
    wait_start(stage.target, stage.advance, stage.respond, ctx);
    return sdk::SDK_RET_IN_PROGRESS;
}

}    // namespace

namespace detail {

upg_module_s &
module (void)
{
    // Never destroyed: at exit its timers may sit on a loop already gone.
    static upg_module_s *m = new upg_module_s;
    return *m;
}

void
respond (sdk::sdk_ret_t status, void *ctx)
{
    if (module().respond_cb) {
        module().respond_cb(status, ctx);
    } else {
        NIC_LOG_ERR("No upgrade response callback for result {}", int(status));
    }
}

}    // namespace detail

sdk::sdk_ret_t
upg_ev_init (reset_status_cb_t reset_status, response_cb_t response)
{
    detail::upg_module_s &m = module();
    // Both timers stop before the state is replaced: a tick left over from an earlier client would
    // run on the cleared fields and could find m.dm null.
    m.wait_timer.stop();
    m.shared_timer.stop();
    // Assigning through the base resets the stage state but leaves the two stage_timer objects in
    // place.
    static_cast<detail::upg_stage_state_s &>(m) = detail::upg_stage_state_s{};
    m.dm = DeviceManager::instance;
    m.reset_status = std::move(reset_status);
    m.respond_cb = std::move(response);
    m.domain_b = sdk::upg::init_domain() == sdk::platform::SYSINIT_DOMAIN_B;
    if (m.dm == nullptr) {
        NIC_LOG_ERR("Upgrade events initialised without a device manager");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_link_down_handler (void *ctx)
{
    return wait_stage(__func__, LINK_DOWN, ctx);
}

sdk::sdk_ret_t
upg_host_down_handler (void *ctx)
{
    return wait_stage(__func__, HOST_DOWN, ctx);
}

sdk::sdk_ret_t
upg_pre_respawn_handler (void *ctx)
{
    return wait_stage(__func__, PRE_RESPAWN, ctx);
}

sdk::sdk_ret_t
upg_graceful_exit_handler (void *)
{
    NIC_LOG_DEBUG("[{}:{}] In exit handler", __func__, __LINE__);
    detail::upg_module_s &m = module();
    // There is nothing to release unless a compat check ran and no repeal has come since. The
    // clean-up's own result does not change what exit returns.
    if (m.upgrade_started) {
        if (DeviceManager *dm = graceful_manager(__func__)) {
            dm->GracefulUpgHandler(UPG_EVENT_CLEANUP);
        }
        m.upgrade_started = false;
        NIC_LOG_INFO("UPG_EVENT_CLEANUP event completed!");
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_graceful_repeal_handler (void *)
{
    // Cleared before the event goes out, so exit does not repeat the clean-up even when it fails
    // here.
    module().upgrade_started = false;
    DeviceManager *dm = graceful_manager(__func__);
    if (dm == nullptr || dm->GracefulUpgHandler(UPG_EVENT_CLEANUP) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("UPG_EVENT_CLEANUP event Failed!");
        return sdk::SDK_RET_DEVICE_QUIESCE_STOP_ERR;
    }
    NIC_LOG_INFO("UPG_EVENT_CLEANUP event completed!");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
upg_compat_check_handler (sdk::platform::sysinit_mode_t mode)
{
    NIC_LOG_DEBUG("[{}:{}] In compatcheck handler", __func__, __LINE__);
    DeviceManager *dm = graceful_manager(__func__);
    sdk::sdk_ret_t ret = dm ? dm->UpgradeCompatCheck(mode) : sdk::SDK_RET_ERR;
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Compat check failed, err {}", sdk::SDK_RET_ENTRIES_str(ret));
    }
    // Also after a failure: the check may have marked devices that the
    // clean-up must release.
    module().upgrade_started = true;
    return ret;
}

}    // namespace rareva::upg

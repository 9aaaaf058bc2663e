// The device manager's answers to the stages of a software upgrade. Each
// stage becomes upgrade events for the devices; a stage whose end depends
// on the devices answers 22 (in progress) and gives its result later
// through the response callback. Everything runs on the device manager's
// thread; the timers run on its loop.
#pragma once

#include <functional>

#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

namespace rareva::upg {

// The application's answer on the device reset: -1 while it is not done.
using reset_status_cb_t = std::function<int(void)>;
// The final result of a stage that answered 22, with the stage's context.
using response_cb_t = std::function<void(sdk::sdk_ret_t status, void *ctx)>;

// Takes the device manager, the callbacks and the domain this instance
// runs in, and forgets any stage of an earlier client. 44 without a device
// manager.
sdk::sdk_ret_t upg_ev_init(reset_status_cb_t reset_status, response_cb_t response);

// Graceful stages.
sdk::sdk_ret_t upg_compat_check_handler(sdk::platform::sysinit_mode_t mode);
sdk::sdk_ret_t upg_link_down_handler(void *ctx);
sdk::sdk_ret_t upg_host_down_handler(void *ctx);
sdk::sdk_ret_t upg_pre_respawn_handler(void *ctx);
sdk::sdk_ret_t upg_graceful_exit_handler(void *ctx);
sdk::sdk_ret_t upg_graceful_repeal_handler(void *ctx);

// Hitless stages.
sdk::sdk_ret_t upg_pre_switchover_handler(void *ctx);
sdk::sdk_ret_t upg_switchover_handler(void *ctx);
sdk::sdk_ret_t upg_ready_handler(void *ctx);
sdk::sdk_ret_t upg_hitless_repeal_handler(void *ctx);
sdk::sdk_ret_t upg_rollback_handler(void *ctx);
sdk::sdk_ret_t upg_hitless_exit_handler(void *ctx);

// Synchronises the devices' state now; without stop, again every 10 s
// until a call with stop.
sdk::sdk_ret_t upg_pstate_sync_handler(bool stop);

}    // namespace rareva::upg

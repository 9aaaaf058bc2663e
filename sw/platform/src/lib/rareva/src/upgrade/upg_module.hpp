// What the upgrade stages keep between a stage and its timer ticks: one
// instance per process, touched on the device manager's thread only.
#pragma once

#include <cstdint>

#include "rareva/upg.hpp"
#include "rareva/upg_timer.hpp"

class DeviceManager;

namespace rareva::upg::detail {

// What a new client's upg_ev_init starts afresh.
struct upg_stage_state_s {
    DeviceManager *dm = nullptr;    // the graceful stages' manager
    reset_status_cb_t reset_status;
    response_cb_t respond_cb;
    bool domain_b = false;
    bool upgrade_started = false;

    // The wait for a device state (1, 2 or 3), 0.1 s a tick.
    uint32_t wait_target = 0;
    uint32_t wait_ticks = 0;
    uint32_t wait_limit = 0;
    bool advance = false;    // on to the next state once reached
    bool respond = false;    // answer once reached

    // How far the hitless stages got, for repeal and rollback.
    bool queue_step = false;
    bool service_step = false;
    bool repealed = false;

    // The ready stage and the periodic sync share one timer.
    uint32_t ready_limit = 0;
    uint32_t ready_ticks = 0;
    bool sync_timer_running = false;
};

struct upg_module_s : upg_stage_state_s {
    stage_timer wait_timer;
    stage_timer shared_timer;
};

upg_module_s &module(void);
// The manager the hitless stages use; null with an error line.
DeviceManager *hitless_manager(void);
// Sends the stage's final result when there is a callback to take it.
void respond(sdk::sdk_ret_t status, void *ctx);

}    // namespace rareva::upg::detail

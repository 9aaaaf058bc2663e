// The periodic timers of a hardware card, scheduled by the pipeline API at
// its start on the timer thread and kept in the state's timer map.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace core {

class qdx_state_base;

enum timer_id_e : uint32_t {
    TIMER_ID_SYSTEM_INTR = 3,
    TIMER_ID_IF_PPS_TRACKING = 4,
    TIMER_ID_XCVR_DOM = 5,
    TIMER_ID_PORT_PERIODIC = 11,
    TIMER_ID_MAX = 12,
};

// Waits for the timer thread; schedules nothing off hardware. SDK_RET_ERR
// when a timer cannot be started (the earlier ones stay).
sdk::sdk_ret_t schedule_timers(qdx_state_base *state, const std::string &pipeline);
// In timer id order.
void delete_timers(qdx_state_base *state);

// The system interrupt timer's callback: the chip's monitor, once its
// implementation object exists.
void system_intr_timer_cb(void *timer, uint32_t timer_id, void *ctxt);

}    // namespace core

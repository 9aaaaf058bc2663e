/*
 * Schedules the periodic timers of the process and deletes them again. schedule_timers waits for
 * the periodic thread, picks the timers that suit the platform, chip and pipeline, and keeps their
 * handles in state->timers_ under their ids, where delete_timers finds them. When a timer comes
 * due, its callback runs work that the service entries provide, or asks the chip's object to
 * monitor; where that is absent, the period passes without work.
 */
#include "qdx/timers.hpp"

#include <sched.h>

#include "api/impl/asic_impl_base.hpp"
#include "api/impl/impl_base.hpp"
#include "qdx/impl_objects.hpp"
#include "qdx/qdx_state_base.hpp"
#include "qdx/service_entries.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/periodic/periodic.hpp"

namespace core {

namespace {

constexpr uint64_t SYSTEM_INTR_PERIOD_MS = 5000;
constexpr uint64_t XCVR_DOM_PERIOD_MS = 10000;
constexpr uint64_t IF_PPS_TRACKING_PERIOD_MS = 1000;
constexpr uint64_t PORT_PERIODIC_PERIOD_MS = 500;

// The work the pipeline API handed down; a process without it has none.
void
xcvr_dom_timer_cb (void *timer, uint32_t timer_id, void *ctxt)
{
    (void)timer, (void)timer_id, (void)ctxt;
    // Looked up anew at each tick, so work registered after the timer started is still picked up.
    if (auto work = service_entries().api.xcvr_dom_update) {
        work();
    }
}

void
port_periodic_timer_cb (void *timer, uint32_t timer_id, void *ctxt)
{
    (void)timer, (void)timer_id, (void)ctxt;
    if (auto work = service_entries().api.port_periodic_get) {
        work();
    }
}

void
if_pps_timer_cb (void *timer, uint32_t timer_id, void *ctxt)
{
    if (auto work = service_entries().api.if_pps_tracking) {
        work(timer, timer_id, ctxt);
    }
}

// Only the second-generation chip counts packets per interface, and only
// these pipelines track them; skerro has no port timer.
bool
tracks_if_pps (const qdx_state_base *state, const std::string &pipeline)
{
    // The catalog is tested for null before its first chip is read; that one entry decides for the
    // process.
    return (pipeline == "tesca" || pipeline == "skerro") && state->catalog_ &&
           state->catalog_->asics[0].type == sdk::lib::CATALOG_ASIC_TYPE_VESK;
}

sdk::sdk_ret_t
schedule (qdx_state_base *state, uint32_t timer_id, uint64_t period_ms,
          sdk::lib::timer_callback_t cb, const char *name)
{
    void *timer = sdk::lib::timer_schedule(timer_id, period_ms, nullptr, cb, true);
    if (timer == nullptr) {
        QDX_TRACE_ERR("Failed to start %s", name);
        return sdk::SDK_RET_ERR;
    }
    // delete_timers needs this handle. A second schedule under the same id would overwrite it, so
    // delete the timers before scheduling them again.
    state->timers_[timer_id] = timer;
    return sdk::SDK_RET_OK;
}

}    // namespace

IMPL_LAYER_CALLS void
system_intr_timer_cb (void *timer, uint32_t timer_id, void *ctxt)
{
    (void)timer, (void)timer_id, (void)ctxt;
    // The timer may come due before the chip's object is made (or after it
    // is gone); that period has nothing to monitor.
    api::impl::asic_impl_base *asic = impl_asic();
    if (asic == nullptr) {
        QDX_TRACE_DEBUG("No ASIC implementation yet, system interrupt check skipped");
        return;
    }
    asic->monitor();
}

sdk::sdk_ret_t
schedule_timers (qdx_state_base *state, const std::string &pipeline)
{
    // Nothing bounds this wait: the periodic thread must already be started or on its way,
    // whatever the platform.
    while (!sdk::lib::periodic_thread_is_running()) {
        sched_yield();
    }
    if (qdx_state_base::platform_type_ != sdk::platform::PLATFORM_TYPE_HW) {
        return sdk::SDK_RET_OK;
    }
    // With a VESK chip, "tesca" gets four timers and "skerro" three, without the port timer;
    // another pipeline also gets three, without pps tracking.
    struct timer_row {
        uint32_t id;
        uint64_t period_ms;
        sdk::lib::timer_callback_t cb;
        const char *name;
        bool wanted;
    } rows[] = {
        {TIMER_ID_SYSTEM_INTR, SYSTEM_INTR_PERIOD_MS, system_intr_timer_cb,
         "system interrupt timer", true},
        {TIMER_ID_XCVR_DOM, XCVR_DOM_PERIOD_MS, xcvr_dom_timer_cb,
         "transceiver diagnostics timer", true},
        {TIMER_ID_IF_PPS_TRACKING, IF_PPS_TRACKING_PERIOD_MS, if_pps_timer_cb,
         "interface pps tracking timer", tracks_if_pps(state, pipeline)},
        {TIMER_ID_PORT_PERIODIC, PORT_PERIODIC_PERIOD_MS, port_periodic_timer_cb,
         "port periodic timer", pipeline != "skerro"},
    };
    for (const timer_row &row : rows) {
        if (!row.wanted) {
            continue;
        }
        sdk::sdk_ret_t ret = schedule(state, row.id, row.period_ms, row.cb, row.name);
        if (ret != sdk::SDK_RET_OK) {
            // Timers scheduled so far stay scheduled and recorded in timers_, for delete_timers to
            // remove.
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

void
delete_timers (qdx_state_base *state)
{
    for (uint32_t id = 0; id <= TIMER_ID_MAX; id++) {
        // find, unlike operator[], adds no entry for an id that was not scheduled. Looking ids up
        // one by one also keeps the loop valid across the erase.
        auto it = state->timers_.find(id);
        if (it == state->timers_.end() || it->second == nullptr) {
            continue;
        }
        QDX_TRACE_INFO("Deleting timer %u", id);
        sdk::lib::timer_delete(it->second);
        state->timers_.erase(it);
    }
}

}    // namespace core

// The drop-statistics timer: the pipeline publishes its drop counters every
// few seconds, on the timer thread.
#include "api/impl/pipeline_impl.hpp"
#include "api/qdx_state.hpp"
#include "sdk/lib/periodic/periodic.hpp"

namespace api::impl {

namespace {

constexpr uint32_t DROP_STATS_TIMER_ID = 12;
constexpr uint64_t DROP_STATS_PERIOD_MS = 5000;

}    // namespace

sdk::sdk_ret_t
pipeline_impl::drop_stats_periodic_timer_start (void)
{
    void *timer = sdk::lib::timer_schedule(DROP_STATS_TIMER_ID, DROP_STATS_PERIOD_MS, this,
                                           drop_stats_timer_cb_, true);
    if (timer == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    api::g_qdx_state->timer_set(DROP_STATS_TIMER_ID, timer);
    return sdk::SDK_RET_OK;
}

void
pipeline_impl::drop_stats_timer_cb_ (void *timer, uint32_t timer_id, void *ctxt)
{
    (void)timer;
    (void)timer_id;
    static_cast<pipeline_impl *>(ctxt)->publish_drop_stats();
}

}    // namespace api::impl

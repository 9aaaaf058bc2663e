// Timers of the platform, run one after another on one timer thread.
// Every call may come from any thread: the timers are kept under one lock,
// which no callback runs under.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// Called on the timer thread with the timer's handle, id and context.
using timer_callback_t = void (*)(void *timer, uint32_t timer_id, void *ctxt);

// Starts the timer thread; timer_schedule starts it too.
sdk_ret_t periodic_thread_start(void);
bool periodic_thread_is_running(void);
// Ends the timer thread and drops every timer. Not from a callback.
void periodic_thread_stop(void);

// A timer that fires `timeout_ms` after now, and then every `timeout_ms`
// when periodic (from its due time, so it does not drift). Null for a zero
// timeout or no callback.
void *timer_schedule(uint32_t timer_id, uint64_t timeout_ms, void *ctxt,
                     timer_callback_t cb, bool periodic);
// Stops a timer and returns its context; null for a handle that is no
// timer (a one-shot timer that has fired is none). Once it returns, the
// callback runs no more, so the context may be freed.
void *timer_delete(void *timer);

}    // namespace sdk::lib

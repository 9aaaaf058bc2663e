// What the pipeline API library gives the skeleton: the api thread's entry
// functions, which the skeleton's spawn function creates the thread with,
// and the work of the hardware timers. The agent's main hands them to the
// skeleton (core::service_entries_register); each logs its call, and the
// timer work counts its runs for tests.
#pragma once

#include <cstdint>

#include "qdx/service_entries.hpp"

namespace api {

// The api thread: it serves the API core's messages on its loop.
void api_thread_init_fn(void *ctxt);
void api_thread_exit_fn(void *ctxt);
// A message to the api thread is the sender's and stays so.
void api_thread_event_cb(void *msg, void *ctxt);

// The timers' work: transceiver diagnostics, the ports' periodic reading
// and the interfaces' packet-rate tracking.
void port_xcvr_dom_update(void);
void port_periodic_get(void);
void if_pps_tracking_cb(void *timer, uint32_t timer_id, void *ctxt);

// All of the above, as the agent hands them to the skeleton.
core::api_thread_entries_s api_thread_entries(void);

}    // namespace api

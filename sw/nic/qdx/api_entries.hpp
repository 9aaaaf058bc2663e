// What the pipeline API library gives the skeleton: the api thread's entry
// functions and the work of the hardware timers. The library sits above
// this one and is found when the process loads.
#pragma once

#include <cstdint>

namespace api {

void api_thread_init_fn(void *ctxt);
void api_thread_exit_fn(void *ctxt);
void api_thread_event_cb(void *msg, void *ctxt);

void port_xcvr_dom_update(void);
void port_periodic_get(void);
void if_pps_tracking_cb(void *timer, uint32_t timer_id, void *ctxt);

}    // namespace api

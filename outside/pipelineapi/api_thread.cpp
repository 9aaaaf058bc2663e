/*
 * The functions here are entry points that another part of the program calls through a table, and
 * each one does no more than record its name and arguments with callrecord. api_thread_entries
 * fills that table, so a caller gets the thread's start, end and message functions together with
 * the timer work and needs none of them by name.
 */
#include "api/api_entries.hpp"

#include <cstdio>
#include <string>

#include "callrecord/callrecord.hpp"

namespace api {

namespace {

std::string
ptr_text (const void *p)
{
    char text[32];
    // The text form of %p is left to the C library; snprintf cuts a form longer than the array
    // instead of writing past it.
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

}    // namespace

void
api_thread_init_fn (void *ctxt)
{
    callrecord::record("api_thread_init_fn", "ctxt=" + ptr_text(ctxt), 0);
}

void
api_thread_exit_fn (void *ctxt)
{
    callrecord::record("api_thread_exit_fn", "ctxt=" + ptr_text(ctxt), 0);
}

void
api_thread_event_cb (void *msg, void *ctxt)
{
    callrecord::record("api_thread_event_cb", "msg=" + ptr_text(msg) + " ctxt=" + ptr_text(ctxt),
                       0);
}

void
port_xcvr_dom_update (void)
{
    callrecord::record("port_xcvr_dom_update", "", 0);
}

void
port_periodic_get (void)
{
    callrecord::record("port_periodic_get", "", 0);
}

void
if_pps_tracking_cb (void *timer, uint32_t timer_id, void *ctxt)
{
    (void)timer;
    (void)ctxt;
    // Only the id goes into the record; the two pointers are accepted to fit the table's
    // signature.
    callrecord::record("if_pps_tracking_cb", "timer_id=" + std::to_string(timer_id), 0);
}

core::api_thread_entries_s
api_thread_entries (void)
{
    return {
        .init = api_thread_init_fn,
        .exit = api_thread_exit_fn,
        .event = api_thread_event_cb,
        .xcvr_dom_update = port_xcvr_dom_update,
        .port_periodic_get = port_periodic_get,
        .if_pps_tracking = if_pps_tracking_cb,
    };
}

}    // namespace api

/*
 * Allocates and frees event records and passes their pointers through the queue of a thread, which
 * is looked up by id on every call.
 */
#include "qdx/events.hpp"

#include <new>

#include "sdk/lib/lfq/lfq.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace core {

event_s *
event_alloc (void)
{
    // The empty parentheses are what zero-fills the record.
    return new (std::nothrow) event_s();
}

void
event_free (event_s *event)
{
    delete event;
}

bool
event_enqueue (event_s *event, uint32_t thread_id)
{
    sdk::lib::thread *thr = sdk::lib::thread::find(thread_id);
    return thr && thr->event_queue()->enqueue(event);
}

event_s *
event_dequeue (uint32_t thread_id)
{
    sdk::lib::thread *thr = sdk::lib::thread::find(thread_id);
    return thr ? static_cast<event_s *>(thr->event_queue()->dequeue()) : nullptr;
}

}    // namespace core

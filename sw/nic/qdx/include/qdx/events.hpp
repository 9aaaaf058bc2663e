// Events between the agent's threads: fixed-size records handed over by
// pointer on the queue that each thread owns, the thread named by its id.
// An event belongs to whoever holds the pointer: the producer until the
// queue takes it, then the consumer that dequeues it and frees it.
#pragma once

#include <cstdint>

namespace core {

// The fields are the producers' and consumers' own.
struct event_s {
    uint8_t data[80];
};
static_assert(sizeof(event_s) == 80);

// A zero-filled event, or null when memory is short.
event_s *event_alloc(void);
// Null is accepted.
void event_free(event_s *event);

// False when no thread has that id or its queue is full; the event then
// stays the caller's.
bool event_enqueue(event_s *event, uint32_t thread_id);
// The next event on the queue of that thread; null when there is no such
// thread or nothing is queued.
event_s *event_dequeue(uint32_t thread_id);

}    // namespace core

// The worker thread: an event thread that runs work messages handed to it
// by the other threads, one at a time on its loop, and punches its
// heartbeat every second. Work messages come from a thread-safe slab; the
// producer takes one with work_msg_alloc, fills it and sends it to the
// worker's loop, and the worker returns it to the slab once it has run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::lib {
class slab;
}

namespace core {

constexpr uint32_t WORKER_THREAD_ID = 43;

using worker_msg_cb_t = void (*)(void *arg1, void *arg2);

enum worker_msg_type_e : uint32_t {
    // cb(arg1, arg2)
    WORKER_MSG_CALL = 1,
    // cb(data, null): the data travels in the message itself
    WORKER_MSG_CALL_INLINE = 2,
};

struct worker_msg_s {
    uint32_t type;    // worker_msg_type_e; any other type runs nothing
    worker_msg_cb_t cb;
    union {
        struct {
            void *arg1;
            void *arg2;
        } args;
        uint8_t data[32];
    };
};
static_assert(sizeof(worker_msg_s) == 48);
static_assert(offsetof(worker_msg_s, data) == 16);

// The slab of work messages, made by the worker's init.
extern sdk::lib::slab *g_worker_msg_slab;

// A zero-filled message, or null when the slab has none to give.
worker_msg_s *work_msg_alloc(void);

// The worker event thread's init (on the thread, before its loop runs),
// exit and event callback.
void worker_thread_init(void *ctxt);
void worker_thread_exit(void *ctxt);
void worker_msg_handler(void *msg, void *ctxt);

// True once the worker thread runs its loop.
bool is_worker_thread_ready(void);

}    // namespace core

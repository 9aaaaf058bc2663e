// Messages between the threads and processes of the card. A thread attaches
// its libev loop under a client id; the broadcasts it subscribes to and the
// requests sent to its client id are then delivered on that loop, one at a
// time. Messages from this process come in the order they were sent. Other
// processes are reached through UNIX sockets in the run directory
// ($ZOVIPC_RUN_DIR, else $TMPDIR/zovipc-<uid>), which only the same user or
// root may use; each message there is read as its bytes arrive, without
// holding up the loop. Messages from one other process come in the order
// it sent them; those of different processes in the order they complete,
// so that a slow sender holds up only its own later messages.
//
// Threads: a client belongs to the thread that attached it, and its
// handlers and response callbacks run on that thread's loop. The process's
// client registry and each client's handler lists are kept under locks,
// so the calls below are safe from several threads as each one says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sdk/sdk_ret.hpp"

struct ev_loop;

namespace sdk::ipc {

class ipc_msg {
public:
    virtual uint32_t code(void) const = 0;        // the message id
    virtual const void *data(void) const = 0;     // the payload, or null when empty
    virtual size_t length(void) const = 0;
    virtual uint32_t sender(void) const = 0;      // the sender's client id, 0 when none
    virtual ~ipc_msg();    // out of line: its virtual table lives here
};
using ipc_msg_ptr = std::shared_ptr<ipc_msg>;

// A subscriber or request handler; ctx is what it was registered with.
using handler_cb = void (*)(ipc_msg_ptr msg, const void *ctx);
// Called once on the requester's loop with the reply, or with null when
// none came (no such recipient or handler, the handler dropped the request,
// the peer was refused or the timeout passed).
using response_cb = void (*)(ipc_msg_ptr reply, const void *cookie);

// Attaches the calling thread to `loop` as client `client_id`: one client
// id per process tree, one client per thread; the thread runs the loop.
sdk_ret_t ipc_init_ev(uint32_t client_id, struct ev_loop *loop);
sdk_ret_t ipc_init_ev_default(uint32_t client_id);
// Detaches the calling thread's client, on its loop's thread.
void ipc_exit(void);

// Both act for the calling thread's client, on that thread.
sdk_ret_t subscribe(uint32_t msg_id, handler_cb handler, const void *ctx);
sdk_ret_t reg_request_handler(uint32_t msg_id, handler_cb handler, const void *ctx);

// Publishes to every subscriber of msg_id, in this process and the others;
// from any thread, a client's or not.
sdk_ret_t broadcast(uint32_t msg_id, const void *data, size_t length);

// Sends a request to client `recipient`; the calling thread must be a
// client, whose loop gets the reply (it waits for one from another
// process there). timeout (seconds, 0 for none) bounds
// the wait for a recipient in another process.
sdk_ret_t request(uint32_t recipient, uint32_t msg_id, const void *data, size_t length,
                  response_cb cb, const void *cookie, double timeout);

// Answers a request once, from any thread; two answers to one request
// must not race.
sdk_ret_t respond(ipc_msg_ptr msg, const void *data, size_t length);

}    // namespace sdk::ipc

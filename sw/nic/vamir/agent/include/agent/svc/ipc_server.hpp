// The agent's IPC requests: other processes read an interface of the
// pipeline (1) and update one (2). The ipc thread serves them, one at a
// time, on its loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc/ipc.hpp"

namespace core {

constexpr uint32_t MSG_ID_PORT_READ = 1;
constexpr uint32_t MSG_ID_PORT_UPDATE = 2;
// The IPC client of the ipc thread: requests 1 and 2 go to it.
constexpr uint32_t IPC_SERVER_CLIENT_ID = 51;

// The reply of request 1: the read's status, then the interface's
// information (qdx_if_info_s at its start, zero where the record ends and
// everywhere after a failure).
constexpr size_t IF_INFO_LEN = 1474;
struct __attribute__((packed)) ipc_if_read_reply_s {
    uint32_t status;    // sdk::sdk_ret_t
    uint8_t info[IF_INFO_LEN];
};
static_assert(sizeof(ipc_if_read_reply_s) == 1478);

// The thread's entry: attaches it to IPC and registers both handlers.
void ipc_server_thread_init(void *ctxt);
void ipc_server_thread_exit(void *ctxt);

// Request 1: the payload is the interface's index (4 bytes, little
// endian). A shorter payload is answered INVALID_ARG without a read, a
// request before the pipeline is up INVALID_OP.
void ipc_read_cb(sdk::ipc::ipc_msg_ptr msg, const void *ctxt);
// Request 2: the payload is the interface's spec (qdx_if_spec_s). A
// shorter payload is answered INVALID_ARG, an unknown interface
// ENTRY_NOT_FOUND, else the update's status (4 bytes).
void ipc_update_cb(sdk::ipc::ipc_msg_ptr msg, const void *ctxt);

}    // namespace core

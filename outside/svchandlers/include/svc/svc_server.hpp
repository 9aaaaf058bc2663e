// The agent's service socket: a UNIX stream socket on which local clients
// send service requests (types::ServiceRequestMessage) and read one
// response (types::ServiceResponseMessage) for each. Every message in
// either direction is its encoding after its length (4 bytes, little
// endian). The socket is 0660 in a directory that only root may change,
// and only root and the server's own user or group are served.
//
// A request whose message and operation the agent's request map carries is
// answered OPERATION_NOT_ALLOWED (this process changes no configuration
// through the socket), any other INVALID_ARG; a length above
// SVC_MAX_REQUEST_LEN closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

constexpr size_t SVC_MAX_REQUEST_LEN = 1u << 20;

// The svc thread's entry; ctxt is the socket's card path (a C string).
// Serves on the thread's loop; logs and serves nothing when the socket
// cannot be made.
void svc_server_thread_init(void *ctxt);
// Closes the socket and its connections and removes the socket file.
void svc_server_thread_exit(void *ctxt);

}    // namespace core

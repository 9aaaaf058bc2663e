// The agent's service socket: a UNIX stream socket on which local clients
// send service requests and read one answer for each (svc/svc_wire.hpp:
// a request the agent's request map carries is answered
// OPERATION_NOT_ALLOWED, as this process changes no configuration through
// the socket, any other INVALID_ARG; a length above SVC_MAX_REQUEST_LEN
// closes the connection). The socket is 0660 in a directory that only root
// may change, and only root and the server's own user or group are served.
#pragma once

namespace core {

// The svc thread's entry; ctxt is the socket's card path (a C string).
// Serves on the thread's loop; logs and serves nothing when the socket
// cannot be made.
void svc_server_thread_init(void *ctxt);
// Closes the socket and its connections and removes the socket file.
void svc_server_thread_exit(void *ctxt);

}    // namespace core

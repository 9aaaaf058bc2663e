// The PCIe manager's message server, on libev's default loop: clients
// connect to its socket (hostbus/pciemgr_msg.hpp), every message they send
// goes to the request handler, and events go back to the clients that
// asked for them. Only root and the server's own user may speak to it: the
// socket is the owner's alone (0600) and a peer of any other user is
// refused when it connects.
#pragma once

#include <cstddef>

#include "hostbus/pciemgr_msg.hpp"

// Called on the loop for every message received; the handler frees it
// with pciemgr_msgfree. The header's sender names the connection.
typedef void (*pciemgrs_handler_t)(pciemgr_msg_t *msg);

// Listens at path, or at pciemgr_socket_path() when null; 0, or negative
// when it cannot, or when a server is open already.
int pciemgrs_open(const char *path, pciemgrs_handler_t handler);
// Closes every connection and removes the socket.
void pciemgrs_close(void);
// Makes the sender of msg (an open message) a receiver of events; 0, or
// negative when that client has gone.
int pciemgrs_add_receiver(pciemgr_msg_t *msg);
// An event message with len payload bytes, all zero: 0, or negative.
int pciemgrs_msgalloc(pciemgr_msg_t **msg, size_t len);
// Sends msg to every receiver: the number of receivers it reached, or
// negative with no server. A receiver that cannot take it is dropped.
int pciemgrs_msgsend(pciemgr_msg_t *msg);
void pciemgrs_msgfree(pciemgr_msg_t *msg);
// Frees a message the request handler was given.
void pciemgr_msgfree(pciemgr_msg_t *msg);

// Framing of the PCIe manager's messages on a stream socket, shared by the
// client and the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostbus/pciemgr_msg.hpp"

// A message of that type with room for len payload bytes, all zero; null
// when len does not fit the header's length field.
pciemgr_msg_t *pmmsg_alloc(uint16_t type, size_t len);
void pmmsg_free(pciemgr_msg_t *msg);

// Writes the whole message, waiting up to wait_ms (-1: for ever) each time
// the socket is full; false when the peer is gone or takes nothing.
bool pmmsg_write(int fd, const pciemgr_msg_t *msg, int wait_ms = -1);

// Collects what a non-blocking socket gives and cuts it into messages.
class pmmsg_reader {
public:
    // Reads what is there: false at the end of the stream or on an error.
    bool fill(int fd);
    // The next whole message, or null; the caller frees it.
    pciemgr_msg_t *next(void);

private:
    std::vector<uint8_t> buf_;
};

/*
 * Builds, sends and reassembles messages of a 24-byte header and its payload. The stream keeps no
 * message boundaries, so fill() gathers bytes and next() cuts them by the header's length; call
 * next() until it returns null after each fill().
 */
#include "hostbus/pciemgr_wire.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sdk/fd_send.hpp"

pciemgr_msg_t *
pmmsg_alloc (uint16_t type, size_t len)
{
    if (len > std::numeric_limits<uint16_t>::max()) {
        return nullptr;
    }
    auto msg = static_cast<pciemgr_msg_t *>(calloc(1, sizeof(pciemgr_msghdr_s) + len));
    if (msg) {
        msg->hdr.msgtype = type;
        msg->hdr.msglen = static_cast<uint16_t>(len);
    }
    return msg;
}

void
pmmsg_free (pciemgr_msg_t *msg)
{
    free(msg);
}

bool
pmmsg_write (int fd, const pciemgr_msg_t *msg, int wait_ms)
{
    return sdk::send_all(fd, msg, sizeof(pciemgr_msghdr_s) + msg->hdr.msglen, wait_ms);
}

bool
pmmsg_reader::fill (int fd)
{
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n > 0) {
            buf_.insert(buf_.end(), chunk, chunk + n);
            // Reads on until the socket is empty; bytes gathered before an end or error stay
            // available to next().
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
}

pciemgr_msg_t *
pmmsg_reader::next (void)
{
    pciemgr_msghdr_s hdr;
    if (buf_.size() < sizeof(hdr)) {
        return nullptr;
    }
    memcpy(&hdr, buf_.data(), sizeof(hdr));
    // An event takes 24 + 60 = 84 bytes: with 100 buffered, 84 are removed and the other 16 wait
    // for more.
    const size_t total = sizeof(hdr) + hdr.msglen;
    if (buf_.size() < total) {
        return nullptr;
    }
    pciemgr_msg_t *msg = pmmsg_alloc(hdr.msgtype, hdr.msglen);
    memcpy(msg, buf_.data(), total);
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(total));
    return msg;
}

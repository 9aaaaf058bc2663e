// Sending a whole message on a connected socket, as the card's programs
// send their frames to a peer.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace sdk {

// Sends len bytes of data on fd, a short send going on with the rest; a
// closed peer is a failure, not a signal. EINTR is retried; on a socket
// that would block, the send waits up to wait_ms for room (0: not at all)
// and fails when none comes.
inline bool
send_all (int fd, const void *data, size_t len, int wait_ms = 0)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t sent = 0; sent < len;) {
        const ssize_t n = send(fd, bytes + sent, len - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, wait_ms) == 0) {
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

}    // namespace sdk

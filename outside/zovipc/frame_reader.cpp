/*
 * Collects one frame from a socket over as many calls as its bytes need. Each call reads the
 * header up to its exact size, decodes it, then reads the payload, until the frame is whole or the
 * socket runs dry; progress stays in got_ and the payload's size.
 */
#include "frame_reader.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace sdk::ipc::transport {

namespace {

// The payload grows by at most this much at a time, as its bytes come: a
// header alone claims no memory for the length it announces.
constexpr size_t k_read_step = 64 * 1024;

}    // namespace

frame_reader::status
frame_reader::read_from (int fd)
{
    for (;;) {
        const bool in_payload = header_done();
        const size_t had = frame_.payload.size();
        uint8_t *into;
        size_t wanted;
        if (!in_payload) {
            into = head_ + got_;
            wanted = wire::k_header_size - got_;
        } else {
            // Also ends a frame with an empty payload, without another recv.
            if (had == frame_.header.length) {
                return status::whole;
            }
            wanted = std::min<size_t>(frame_.header.length - had, k_read_step);
            frame_.payload.resize(had + wanted);
            into = frame_.payload.data() + had;
        }
        const ssize_t n = recv(fd, into, wanted, MSG_DONTWAIT);
        // Saved at once, as the resize below could change errno.
        const int error = errno;
        if (in_payload) {
            // Cut back to what came: 100 bytes wanted and 30 received leaves had + 30.
            frame_.payload.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        }
        if (n < 0 && error == EINTR) {
            continue;
        }
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            return status::more;
        }
        if (n <= 0) {
            return status::closed;
        }
        got_ += static_cast<size_t>(n);
        if (got_ == wire::k_header_size) {
            auto header = wire::decode_header(head_, sizeof(head_));
            if (!header) {
                return status::malformed;
            }
            frame_.header = *header;
        }
    }
}

}    // namespace sdk::ipc::transport

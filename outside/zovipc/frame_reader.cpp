#include "frame_reader.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace sdk::ipc::transport {

frame_reader::status
frame_reader::read_from (int fd)
{
    for (;;) {
        uint8_t *into;
        size_t wanted;
        if (!header_done()) {
            into = head_ + got_;
            wanted = wire::k_header_size - got_;
        } else {
            size_t payload_got = got_ - wire::k_header_size;
            if (payload_got == frame_.payload.size()) {
                return status::whole;
            }
            into = frame_.payload.data() + payload_got;
            wanted = frame_.payload.size() - payload_got;
        }
        ssize_t n = recv(fd, into, wanted, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return status::more;
        }
        if (n <= 0) {
            return status::closed;
        }
        got_ += static_cast<size_t>(n);
        if (got_ == wire::k_header_size) {
            // The payload's room is made only for a header that passed.
            auto header = wire::decode_header(head_, sizeof(head_));
            if (!header) {
                return status::malformed;
            }
            frame_.header = *header;
            frame_.payload.resize(header->length);
        }
    }
}

}    // namespace sdk::ipc::transport

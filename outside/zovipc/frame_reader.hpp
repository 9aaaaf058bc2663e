// One frame collected from a socket as its bytes arrive, so that a loop
// reads what is there and goes on serving others while the rest is on its
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire.hpp"

namespace sdk::ipc::transport {

class frame_reader {
public:
    enum class status {
        more,         // nothing more to read now, the frame not whole yet
        whole,        // take() gives the frame
        malformed,    // the header is not one of ours
        closed,       // the peer closed or reset the connection first
    };

    // Reads what fd has now, without waiting, up to the end of the frame.
    status read_from(int fd);
    // The bytes of the frame received so far.
    size_t received(void) const { return got_; }
    // The whole frame, once read_from has said so.
    wire::frame_s take(void) { return std::move(frame_); }

private:
    bool header_done(void) const { return got_ >= wire::k_header_size; }

    uint8_t head_[wire::k_header_size];
    wire::frame_s frame_;
    size_t got_ = 0;
};

}    // namespace sdk::ipc::transport

// An uplink of the packet engine: where the frames of a front-panel port
// leave and arrive. Two kinds:
//   tap:NAME   a Linux TAP interface (IFF_TAP | IFF_NO_PI, one frame per
//              read and write), made or attached and set up; needs the
//              right to administer network interfaces (root);
//   sock:PATH  a SOCK_SEQPACKET Unix socket, one frame per message, which
//              the engine listens on: one peer at a time, a new one
//              replacing the last; without a peer, frames to the port are
//              dropped. A stale socket file at PATH is replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pktengine/frames.hpp"

namespace pktengine {

constexpr size_t UPLINK_MAX_FRAME = 16384;

class uplink {
public:
    // The uplink a specification names; null with the reason in err.
    static std::unique_ptr<uplink> open(const std::string &spec, std::string *err);
    virtual ~uplink();

    // The descriptors to wait on for reading.
    virtual std::vector<int> fds(void) const = 0;
    // One of fds() is readable: the frames that arrived are appended.
    virtual void readable(int fd, std::vector<frame_t> *frames) = 0;
    // Sends a frame; false when it could not leave.
    virtual bool send(const frame_t &frame) = 0;
};

}    // namespace pktengine

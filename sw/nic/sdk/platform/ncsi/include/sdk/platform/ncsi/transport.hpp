// A transport moves NC-SI packets between the card and the management
// controller. The engine brings it up, watches its descriptor, receives
// into its own buffer and sends from a buffer the transport gives, with the
// transport's header room in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sdk::platform::ncsi {

class transport {
public:
    explicit transport(std::string name) : name_(std::move(name)) {}

    // The descriptor (or 0) once up; negative when the transport cannot be
    // used.
    virtual int32_t Init(void) = 0;
    // Sends a packet of len bytes from a buffer of GetSendBuf and frees
    // the buffer, whatever happens.
    virtual ssize_t SendPkt(void *buf, size_t len) = 0;
    // Receives into buf; the packet starts hdr_len bytes into it.
    virtual ssize_t RecvPkt(void *buf, size_t size, size_t &hdr_len) = 0;
    // Readable when a packet arrives.
    virtual int GetFd(void);
    // A zeroed buffer for a packet of len bytes and its padding (stored in
    // pad), with the header room in front of the address returned.
    virtual void *GetSendBuf(size_t len, size_t &pad) = 0;
    // After the five operations, so that their slots stay first; the daemon
    // never destroys a transport, tests do.
    virtual ~transport();

    const std::string &name(void) const { return name_; }

protected:
    std::string name_;
};

}    // namespace sdk::platform::ncsi

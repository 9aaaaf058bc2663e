// The I2C binding over a UNIX sequenced-packet socket: one frame a packet.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "callrecord/callrecord.hpp"
#include "core.hpp"
#include "mctp/i2c.hpp"
#include "sdk/card_root.hpp"

struct mctp_binding_i2c {
    mctp_binding core;
    int fd;
    int quiet_peer;    // keeps the bus quiet once its peer went away
};

namespace {

int
i2c_tx (mctp_binding *binding, const mctp_frame::frame_s &frame)
{
    auto b = reinterpret_cast<mctp_binding_i2c *>(binding);
    if (b->fd < 0) {
        return -1;
    }
    std::vector<uint8_t> bytes = mctp_frame::encode(frame);
    ssize_t sent = send(b->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size()) ? 0 : -1;
}

}    // namespace

mctp_binding_i2c *
mctp_i2c_init (void)
{
    // An injected failure stands for memory that could not be had.
    int64_t failed = 0;
    if (callrecord::take_failure("mctp_i2c_init", &failed)) {
        callrecord::record("mctp_i2c_init", "", 0);
        return nullptr;
    }
    auto b = new (std::nothrow) mctp_binding_i2c{};
    if (b) {
        b->core.tx = i2c_tx;
        b->fd = -1;
        b->quiet_peer = -1;
    }
    callrecord::record("mctp_i2c_init", "", b != nullptr);
    return b;
}

void
mctp_i2c_free (mctp_binding_i2c *b)
{
    if (b && b->fd >= 0) {
        close(b->fd);
    }
    if (b && b->quiet_peer >= 0) {
        close(b->quiet_peer);
    }
    delete b;
}

namespace {

// A bus whose peer closed it would read as ready for ever: its descriptor
// number is given a socket that nobody writes to, so that whoever watches
// it hears nothing more.
void
quieten (mctp_binding_i2c *b)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    dup3(pair[0], b->fd, O_CLOEXEC);
    close(pair[0]);
    b->quiet_peer = pair[1];
}

}    // namespace

int
mctp_i2c_open_path (mctp_binding_i2c *b, const char *path)
{
    return callrecord::serve("mctp_i2c_open_path", path ? path : "", [&] {
        std::string where = path ? sdk::card_path(path) : "";
        sockaddr_un addr = {};
        if (b == nullptr || b->fd >= 0 || where.empty() ||
            where.size() >= sizeof(addr.sun_path)) {
            return -1;
        }
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, where.c_str(), where.size());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            close(fd);
            return -1;
        }
        b->fd = fd;
        return 0;
    });
}

mctp_binding *
mctp_binding_i2c_core (mctp_binding_i2c *b)
{
    return b ? &b->core : nullptr;
}

int
mctp_i2c_get_fd (mctp_binding_i2c *b)
{
    return b ? b->fd : -1;
}

int
mctp_i2c_read (mctp_binding_i2c *b)
{
    if (b == nullptr || b->fd < 0 || b->core.ctx == nullptr) {
        return -1;
    }
    // One frame a call: its message is handed on before the next is read,
    // and the descriptor stays readable while more wait.
    uint8_t bytes[mctp_frame::k_header_len + MCTP_MAX_MESSAGE];
    ssize_t got = recv(b->fd, bytes, sizeof(bytes), MSG_TRUNC);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    if (got == 0) {
        quieten(b);
        return -1;    // the peer closed the bus
    }
    // A frame longer than the bus carries (MSG_TRUNC gives its whole
    // length) or without a header is dropped.
    if (static_cast<size_t>(got) <= sizeof(bytes)) {
        if (auto frame = mctp_frame::decode(bytes, got)) {
            mctp_core_rx(b->core.ctx, *frame);
        }
    }
    return 0;
}

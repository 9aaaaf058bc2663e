/*
 * Turns a text spec into an open channel for whole frames, either a TAP interface or a listening
 * Unix socket. uplink::open splits the spec, builds the matching class and returns it only when
 * that class's own open succeeded. The caller waits on the descriptors from fds, hands a ready one
 * to readable, which drains it into a frame list, and transmits through send. Descriptors are
 * non-blocking and owned by fd_s members, so destroying an uplink closes them. The socket's
 * descriptor list changes when a peer comes or goes, so it has to be asked for again after
 * readable.
 */
#include "pktengine/uplink.hpp"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pktengine {

uplink::~uplink() = default;

namespace {

// Uses errno, so it has to run before any cleanup, such as a close, that could overwrite the
// value.
std::string
os_error (const std::string &what)
{
    return what + ": " + strerror(errno);
}

// A descriptor closed when it goes out of scope.
class fd_s {
public:
    explicit fd_s(int fd = -1) : fd_(fd) {}
    ~fd_s() { reset(); }
    // A copy would close the same descriptor number a second time, perhaps after it had been given
    // to another file.
    fd_s(const fd_s &) = delete;
    fd_s &operator=(const fd_s &) = delete;
    int get(void) const { return fd_; }
    // Takes ownership of fd and closes the one held before; without an argument it just closes. A
    // negative value means that nothing is held.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads one frame from a descriptor that keeps message boundaries; false
// when there was none (or the peer is gone).
bool
read_frame (int fd, frame_t *frame)
{
    // The buffer is grown to the maximum for the read and then cut to the length that arrived. On
    // the packet socket, a longer message loses its tail.
    frame->resize(UPLINK_MAX_FRAME);
    const ssize_t n = read(fd, frame->data(), frame->size());
    // Includes EAGAIN from a non-blocking descriptor, which is how the loops in the readable
    // methods end.
    if (n <= 0) {
        return false;
    }
    frame->resize(size_t(n));
    return true;
}

class tap_uplink : public uplink {
public:
    bool open(const std::string &name, std::string *err)
    {
        // The name must leave room for a terminating zero, which the zeroed ifreq supplies: with
        // IFNAMSIZ 16, 15 characters fit.
        if (name.empty() || name.size() >= IFNAMSIZ) {
            *err = "bad TAP name \"" + name + "\"";
            return false;
        }
        fd_.reset(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd_.get() < 0) {
            *err = os_error("cannot open /dev/net/tun");
            return false;
        }
        ifreq ifr{};
        // IFF_NO_PI leaves out the packet information header, so each read and write starts
        // directly at the Ethernet header.
        ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
        memcpy(ifr.ifr_name, name.c_str(), name.size());
        if (ioctl(fd_.get(), TUNSETIFF, &ifr) < 0) {
            *err = os_error("cannot attach TAP " + name) +
                   (errno == EPERM ? " (needs root or CAP_NET_ADMIN)" : "");
            return false;
        }
        // The interface up, so that the host's side passes frames.
        fd_s sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        // Interface flags are read and set through an ordinary socket, not the TAP descriptor. ifr
        // still holds the name, and the call replaces its flags with the interface's current ones.
        if (sock.get() < 0 || ioctl(sock.get(), SIOCGIFFLAGS, &ifr) < 0) {
            *err = os_error("cannot read the flags of " + name);
            return false;
        }
        // Added to the flags just read, so the others keep their values.
        ifr.ifr_flags |= IFF_UP;
        if (ioctl(sock.get(), SIOCSIFFLAGS, &ifr) < 0) {
            *err = os_error("cannot set " + name + " up");
            return false;
        }
        return true;
    }
    std::vector<int> fds(void) const override { return {fd_.get()}; }
    void readable(int, std::vector<frame_t> *frames) override
    {
        frame_t f;
        while (read_frame(fd_.get(), &f)) {
            frames->push_back(std::move(f));
        }
    }
    bool send(const frame_t &frame) override
    {
        // A full queue gives false at once, and the frame is not kept for another try.
        return write(fd_.get(), frame.data(), frame.size()) == ssize_t(frame.size());
    }

private:
    fd_s fd_;
};

// Holds one listening socket and at most one connected peer.
class sock_uplink : public uplink {
public:
    ~sock_uplink() override
    {
        // Every failure in open leaves listen_ closed, so a path that was not bound here is not
        // removed.
        if (listen_.get() >= 0) {
            unlink(path_.c_str());
        }
    }
    bool open(const std::string &path, std::string *err)
    {
        sockaddr_un addr{};
        if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
            *err = "bad socket path \"" + path + "\"";
            return false;
        }
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size());
        listen_.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (listen_.get() < 0) {
            *err = os_error("cannot make a socket");
            return false;
        }
        // Only a socket file is replaced, never another kind of file.
        struct stat st;
        // bind fails when the path exists, for example as a socket file left by an earlier run.
        // lstat does not follow a symbolic link, so a link to a socket does not count as one.
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            unlink(path.c_str());
        }
        if (bind(listen_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0 ||
            listen(listen_.get(), 1) < 0) {
            *err = os_error("cannot listen on " + path);
            // Closed after the message is built, as close may change errno. It also keeps the
            // destructor from unlinking.
            listen_.reset();
            return false;
        }
        path_ = path;
        return true;
    }
    std::vector<int> fds(void) const override
    {
        std::vector<int> v{listen_.get()};
        if (peer_.get() >= 0) {
            v.push_back(peer_.get());
        }
        return v;
    }
    void readable(int fd, std::vector<frame_t> *frames) override
    {
        if (fd == listen_.get()) {
            const int peer = accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer >= 0) {
                // A new connection replaces the present peer, whose descriptor reset closes.
                peer_.reset(peer);
            }
            return;
        }
        frame_t f;
        while (read_frame(peer_.get(), &f)) {
            frames->push_back(std::move(f));
        }
        // read_frame returns false both for an empty queue and for a closed peer, so the two are
        // told apart here, after waiting frames have been taken.
        if (peer_gone()) {
            // Drops the peer from fds; a descriptor at end of file would stay readable and keep
            // waking the caller.
            peer_.reset();
        }
    }
    bool send(const frame_t &frame) override
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE,
        // which would end the process by default.
        return peer_.get() >= 0 &&
               ::send(peer_.get(), frame.data(), frame.size(), MSG_NOSIGNAL) ==
                   ssize_t(frame.size());
    }

private:
    // After the reads: the peer closed its end (a read of 0 bytes).
    bool peer_gone(void)
    {
        char c;
        // MSG_PEEK leaves a waiting message in the queue for the next readable.
        return recv(peer_.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    fd_s listen_, peer_;
    std::string path_;
};

}    // namespace

std::unique_ptr<uplink>
uplink::open(const std::string &spec, std::string *err)
{
    const size_t colon = spec.find(':');
    // Only the first colon splits: "sock:/run/a:b" gives kind "sock" and where "/run/a:b". Without
    // a colon, kind is the whole spec, so the tests below also check for the colon.
    const std::string kind = spec.substr(0, colon), where = colon == std::string::npos ? "" : spec.substr(colon + 1);
    if (kind == "tap" && colon != std::string::npos) {
        auto u = std::make_unique<tap_uplink>();
        // On failure u is destroyed on return, which closes whatever it had opened.
        return u->open(where, err) ? std::move(u) : nullptr;
    }
    if (kind == "sock" && colon != std::string::npos) {
        auto u = std::make_unique<sock_uplink>();
        return u->open(where, err) ? std::move(u) : nullptr;
    }
    *err = "bad uplink \"" + spec + "\" (tap:NAME or sock:PATH)";
    return nullptr;
}

}    // namespace pktengine

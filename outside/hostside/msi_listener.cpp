/*
 * Receives the port's MSIs on a datagram socket and passes them on from a thread of its own. The
 * constructor binds the socket, makes the stop pipe and only then starts run(), so a listener that
 * is not ok() has no thread. run() gives each message to the callback or queues it in kept_, which
 * it shares with wait() under mutex_.
 */
#include "hostside/msi_listener.hpp"

#include "sdk/dgram_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace hostside {

msi_listener::msi_listener (uint32_t port) : msi_listener(port, nullptr) {}

msi_listener::msi_listener (uint32_t port, callback cb) : cb_(std::move(cb))
{
    bind_socket(port);
    if (ok() && pipe2(stop_, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
    if (ok()) {
        thread_ = std::thread([this] { run(); });
    }
}

msi_listener::~msi_listener ()
{
    // The thread must be joined before its descriptors are closed, so the destructor must not run
    // on the callback's thread.
    if (thread_.joinable()) {
        const char stop = 0;
        (void)!write(stop_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A refused listener has no fd_ and so leaves the live one's socket file alone.
    if (fd_ >= 0) {
        unlink(path_.c_str());
    }
}

void
msi_listener::bind_socket (uint32_t port)
{
    path_ = intr_msi_path(port);
    sockaddr_un at;
    if (!sdk::dgram_addr(path_, &at)) {
        error_ = "no socket path for port " + std::to_string(port) + ": \"" + path_ + "\"";
        return;
    }
    // A live listener answers a connect; only what a dead one left is taken.
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool taken =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr *>(&at), sizeof(at)) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    if (taken) {
        error_ = "another listener has " + path_;
        return;
    }
    fd_ = sdk::dgram_bind(path_, 0, &error_);
}

void
msi_listener::run (void)
{
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // Stop is looked at before the socket, so messages still unread at that moment are
        // dropped.
        if (fds[1].revents) {
            return;
        }
        intr_msi_s msg;
        // poll() may have been interrupted, so the read must not block.
        while (recv(fd_, &msg, sizeof(msg), MSG_DONTWAIT) == ssize_t(sizeof(msg))) {
            if (cb_) {
                cb_(msg);
                continue;
            }
            std::lock_guard<std::mutex> hold(mutex_);
            kept_.push_back(msg);
            arrived_.notify_all();
        }
    }
}

bool
msi_listener::wait (intr_msi_s *msg, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(mutex_);
    // Tests the queue first, so a message that came before the call returns at once.
    if (!arrived_.wait_for(hold, timeout, [&] { return !kept_.empty(); })) {
        return false;
    }
    *msg = kept_.front();
    kept_.pop_front();
    return true;
}

}    // namespace hostside

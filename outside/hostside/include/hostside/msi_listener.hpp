// The host's end of a PCIe port's MSIs: binds the port's socket
// (irq/msi.hpp) and hands each message the card's interrupt block sends
// there to a callback, or keeps it for wait(). A thread of its own drains
// the socket at once, so that a host busy elsewhere loses none to a full
// socket. One listener a port: while one lives, another is refused; the
// socket file a dead one left behind is replaced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "irq/msi.hpp"

namespace hostside {

class msi_listener {
public:
    using callback = std::function<void(const intr_msi_s &msg)>;

    // Keeps the messages for wait().
    explicit msi_listener(uint32_t port);
    // Hands each message to cb on the listener's thread.
    msi_listener(uint32_t port, callback cb);
    ~msi_listener();
    msi_listener(const msi_listener &) = delete;
    msi_listener &operator=(const msi_listener &) = delete;

    // False when the socket could not be bound or another listener has it
    // (the reason in error()).
    bool ok(void) const { return fd_ >= 0; }
    const std::string &error(void) const { return error_; }

    // The oldest message not yet taken, waiting for one until the timeout
    // runs out: false when none came.
    bool wait(intr_msi_s *msg, std::chrono::milliseconds timeout);

private:
    void bind_socket(uint32_t port);
    void run(void);

    std::string path_;
    std::string error_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};    // a pipe whose write end stops the thread
    callback cb_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<intr_msi_s> kept_;
    std::thread thread_;
};

}    // namespace hostside

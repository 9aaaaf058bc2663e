/*
 * Drives the engine from a poll loop. Doorbell notices become transmit work, frames read from the
 * uplinks go into the engine under their port number, and a periodic sweep serves the queues
 * without waiting for a notice. bind_notices has to succeed before run, which puts the notice
 * socket in the first poll slot.
 */
#include "pktengine/engine_loop.hpp"

#include "sdk/dgram_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "doorbell/db_notice.hpp"

namespace pktengine {

// Closing a Unix socket leaves its path in the file system, so the path is removed too, but only
// if this object bound it.
engine_loop::~engine_loop()
{
    if (notice_fd_ >= 0) {
        close(notice_fd_);
        unlink(notice_path_.c_str());
    }
}

bool
engine_loop::bind_notices (std::string *err)
{
    const std::string path = doorbell::db_notice_path(ENGINE_NOTICE_QTYPE);
    const int fd = sdk::dgram_bind(path, SOCK_NONBLOCK, err);
    if (fd < 0) {
        return false;
    }
    notice_fd_ = fd;
    notice_path_ = path;
    return true;
}

// The pointer is kept and used by run, so the uplink must outlive the loop's run.
void
engine_loop::add_uplink (uint32_t port, uplink *u)
{
    uplinks_.push_back({port, u});
}

void
engine_loop::read_notices (void)
{
    doorbell::db_notice_s n;
    ssize_t len;
    // The socket is non-blocking, so recv fails once the queue is empty and that ends the loop. A
    // datagram of another size or queue type is read and dropped.
    while ((len = recv(notice_fd_, &n, sizeof(n), 0)) >= 0) {
        if (len == sizeof(n) && n.qtype == ENGINE_NOTICE_QTYPE) {
            engine_.tx_notice(n.lif, n.qid);
        }
    }
}

void
engine_loop::run (const std::atomic<bool> &stop)
{
    using clock = std::chrono::steady_clock;
    auto next_sweep = clock::now();
    std::vector<pollfd> pfds;
    std::vector<port_uplink_s> owner;    // of each pollfd past the notice socket
    while (!stop.load()) {
        const auto now = clock::now();
        if (now >= next_sweep) {
            engine_.sweep();
            // Counted from now rather than from the missed deadline, so a late sweep is not
            // followed by a burst of them.
            next_sweep = now + std::chrono::milliseconds(ENGINE_SWEEP_MS);
        }
        // Rebuilt each pass from what the uplinks report. Both vectors get an entry for the notice
        // socket, so index i means the same descriptor in each.
        pfds.assign(1, {notice_fd_, POLLIN, 0});
        owner.assign(1, {0, nullptr});
        for (const port_uplink_s &pu : uplinks_) {
            for (int fd : pu.u->fds()) {
                pfds.push_back({fd, POLLIN, 0});
                owner.push_back(pu);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep -
                                                                                 clock::now());
        // The cast cuts off part milliseconds, so 1 is added: with 0.4 ms left the timeout is 1,
        // not a busy 0. A timeout or an error goes back to the top, where stop and the sweep are
        // checked.
        if (poll(pfds.data(), pfds.size(), int(std::max<int64_t>(wait.count(), 0) + 1)) <= 0) {
            continue;
        }
        if (pfds[0].revents & POLLIN) {
            read_notices();
        }
        for (size_t i = 1; i < pfds.size(); i++) {
            if (pfds[i].revents == 0) {
                continue;
            }
            std::vector<frame_t> frames;
            owner[i].u->readable(pfds[i].fd, &frames);
            for (const frame_t &f : frames) {
                engine_.from_uplink(owner[i].port, f);
            }
        }
    }
}

}    // namespace pktengine

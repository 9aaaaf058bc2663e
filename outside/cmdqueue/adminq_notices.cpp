#include "adminq_notices.hpp"

#include "sdk/dgram_socket.hpp"

#include <ev.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "doorbell/db_notice.hpp"

namespace adminq_notices {

namespace {

constexpr uint8_t ADMIN_QTYPE = 2;

struct listener_s {
    std::mutex lock;
    struct ev_loop *loop = nullptr;
    ev_io io{};
    std::string path;
    ino_t bound = 0;    // the path's inode as this process bound it
    std::map<void *, wake_t> queues;
};

listener_s &
listener (void)
{
    static listener_s *const l = new listener_s;    // outlives every queue
    return *l;
}

void
on_readable (struct ev_loop *, ev_io *w, int)
{
    listener_s &l = listener();
    doorbell::db_notice_s n;
    while (recv(w->fd, &n, sizeof(n), MSG_DONTWAIT) == ssize_t(sizeof(n))) {
        if (n.qtype != ADMIN_QTYPE) {
            continue;
        }
        // Copied first: serving a command may stop (and so remove) a queue.
        std::map<void *, wake_t> queues;
        {
            std::lock_guard<std::mutex> guard(l.lock);
            queues = l.queues;
        }
        for (const auto &[queue, wake] : queues) {
            std::unique_lock<std::mutex> guard(l.lock);
            if (!l.queues.count(queue)) {
                continue;
            }
            guard.unlock();
            wake(queue, n.lif, n.qid);
        }
    }
}

// The socket, bound on the loop; false when it cannot be (the queues keep
// their poll). The path is taken over from whoever bound it before: a
// process that ended, or the one an upgrade replaces.
bool
bind_on (listener_s &l, struct ev_loop *loop)
{
    const std::string path = doorbell::db_notice_path(ADMIN_QTYPE);
    std::string err;
    const int fd = sdk::dgram_bind(path, SOCK_NONBLOCK, &err);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    stat(path.c_str(), &st);
    ev_io_init(&l.io, on_readable, fd, EV_READ);
    ev_io_start(loop, &l.io);
    l.loop = loop;
    l.path = path;
    l.bound = st.st_ino;
    return true;
}

}    // namespace

void
join (void *queue, struct ev_loop *loop, wake_t wake)
{
    listener_s &l = listener();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.loop == nullptr && !bind_on(l, loop)) {
        return;
    }
    if (l.loop == loop) {
        l.queues[queue] = wake;
    }
}

void
leave (void *queue)
{
    listener_s &l = listener();
    std::lock_guard<std::mutex> guard(l.lock);
    if (!l.queues.erase(queue) || !l.queues.empty()) {
        return;
    }
    ev_io_stop(l.loop, &l.io);
    close(l.io.fd);
    // A process that took the path over since (an upgrade's new one) keeps it.
    struct stat st {};
    if (stat(l.path.c_str(), &st) == 0 && st.st_ino == l.bound) {
        unlink(l.path.c_str());
    }
    l.loop = nullptr;
}

}    // namespace adminq_notices

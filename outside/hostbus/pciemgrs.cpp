/*
 * Serves manager messages over a Unix stream socket on libev's default loop. Opening binds the
 * socket and starts a listener; each accepted peer gets a connection with its own watcher and
 * reader, and its complete messages go to the one handler, stamped with the connection's id. The
 * handler can pass such a message back to register its sender as a receiver, and events are then
 * written to the receivers alone. All of this hangs off one global server object, so the calls
 * belong on the loop's thread, and a call made from inside the handler may free the connection
 * being read.
 */
#include "hostbus/pciemgrs.hpp"

#include <ev.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "callrecord/callrecord.hpp"
#include "parent_dirs.hpp"
#include "hostbus/pciemgr_wire.hpp"
#include "sdk/peer_check.hpp"

namespace {

// libev keeps a pointer to the embedded watcher, so a connection must not move or be freed while
// its watcher is started; the map therefore holds it by pointer.
struct connection_s {
    uint64_t id;
    ev_io watcher;
    pmmsg_reader reader;
    bool receiver = false;
};

struct server_s {
    std::string path;
    pciemgrs_handler_t handler = nullptr;
    ev_io listener;
    // Counts up from 1 and is not reused while the server lives, so a stale sender id cannot name
    // a later client. Id 0 names nobody.
    uint64_t next_id = 1;
    std::map<uint64_t, std::unique_ptr<connection_s>> connections;
};

// How long a receiver that reads nothing may hold the loop up before it is
// dropped.
constexpr int k_receiver_wait_ms = 1000;

// The server runs on one loop thread: its state needs no lock.
std::unique_ptr<server_s> g_server;

struct ev_loop *
loop (void)
{
    return ev_default_loop(0);
}

// Stops the watcher before closing its descriptor, then frees the connection that holds it. An id
// already gone is ignored.
void
drop (uint64_t id)
{
    auto it = g_server->connections.find(id);
    if (it == g_server->connections.end()) {
        return;
    }
    ev_io_stop(loop(), &it->second->watcher);
    close(it->second->watcher.fd);
    g_server->connections.erase(it);
}

void
on_readable (struct ev_loop *, ev_io *w, int)
{
    auto c = static_cast<connection_s *>(w->data);
    const uint64_t id = c->id;
    // A peer may send and hang up at once, so the end of the stream is only acted on after the
    // messages already buffered are handled.
    const bool open = c->reader.fill(w->fd);
    while (pciemgr_msg_t *msg = c->reader.next()) {
        msg->hdr.sender = id;    // whatever the peer wrote there
        g_server->handler(msg);
        // An event sent from the handler may have dropped this client too, so c is not touched
        // again before this check.
        if (g_server == nullptr || !g_server->connections.count(id)) {
            return;    // the handler closed the server or this client
        }
    }
    if (!open) {
        drop(id);
    }
}

// Root and the server's own user only: anyone else could power the ports
// down or build devices.
constexpr sdk::peer_policy PEER_POLICY = sdk::peer_policy::root_and_own_user;

void
on_connect (struct ev_loop *, ev_io *w, int)
{
    int fd = accept4(w->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const bool allowed = sdk::peer_allowed(fd, PEER_POLICY);
    callrecord::record("pciemgrs_accept", allowed ? "allowed" : "refused", allowed ? 0 : -1);
    if (!allowed) {
        close(fd);
        return;
    }
    auto c = std::make_unique<connection_s>();
    c->id = g_server->next_id++;
    ev_io_init(&c->watcher, on_readable, fd, EV_READ);
    // The watcher finds its connection through this pointer, which stays valid below because the
    // move hands over ownership and not the object.
    c->watcher.data = c.get();
    ev_io_start(loop(), &c->watcher);
    g_server->connections.emplace(c->id, std::move(c));
}

// Binds and listens at path, the socket closed to everyone but its owner
// before anyone can connect.
int
listen_at (const std::string &path)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating null in sun_path, hence >= and not >.
    if (path.empty() || path.size() >= sizeof(addr.sun_path) || !hostbus_make_parent_dirs(path)) {
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st;
    // lstat does not follow a symbolic link, and anything but a socket is left in place, so that
    // bind fails instead of a file being lost.
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(path.c_str());    // left by a server that did not close
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Nobody can connect before listen(), so the mode is set in time.
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}    // namespace

int
pciemgrs_open (const char *path, pciemgrs_handler_t handler)
{
    const std::string where = path ? path : pciemgr_socket_path();
    return callrecord::serve("pciemgrs_open", "path=" + where, [&] {
        // Checked before listen_at, which would otherwise unlink the running server's own socket.
        if (g_server || handler == nullptr) {
            return -1;
        }
        int fd = listen_at(where);
        if (fd < 0) {
            return -1;
        }
        g_server = std::make_unique<server_s>();
        g_server->path = where;
        g_server->handler = handler;
        ev_io_init(&g_server->listener, on_connect, fd, EV_READ);
        ev_io_start(loop(), &g_server->listener);
        return 0;
    });
}

void
pciemgrs_close (void)
{
    callrecord::record("pciemgrs_close", "", 0);
    if (g_server == nullptr) {
        return;
    }
    // drop erases the entry, so the first one is looked up afresh each time round.
    while (!g_server->connections.empty()) {
        drop(g_server->connections.begin()->first);
    }
    ev_io_stop(loop(), &g_server->listener);
    close(g_server->listener.fd);
    unlink(g_server->path.c_str());
    g_server.reset();
}

int
pciemgrs_add_receiver (pciemgr_msg_t *msg)
{
    // The sender is the id on_readable stamped, so msg has to be one the handler was given; null
    // becomes 0 and is refused.
    const uint64_t id = msg ? msg->hdr.sender : 0;
    return callrecord::serve("pciemgrs_add_receiver", "sender=" + std::to_string(id), [&] {
        if (g_server == nullptr) {
            return -1;
        }
        auto it = g_server->connections.find(id);
        if (it == g_server->connections.end()) {
            return -1;
        }
        it->second->receiver = true;
        return 0;
    });
}

int
pciemgrs_msgalloc (pciemgr_msg_t **msg, size_t len)
{
    return callrecord::serve("pciemgrs_msgalloc", "len=" + std::to_string(len), [&] {
        *msg = pmmsg_alloc(PMMSG_EVENT, len);
        return *msg ? 0 : -1;
    });
}

// Returns how many receivers took the message, 0 when there are none, or -1 without a server. The
// message stays the caller's to free. Writes happen here on the loop's thread, so two stuck
// receivers can hold it for about two seconds.
int
pciemgrs_msgsend (pciemgr_msg_t *msg)
{
    return callrecord::serve("pciemgrs_msgsend",
                             [&] { return "type=" + std::to_string(msg->hdr.msgtype); }, [&] {
        if (g_server == nullptr) {
            return -1;
        }
        int reached = 0;
        std::vector<uint64_t> gone;
        for (const auto &[id, c] : g_server->connections) {
            if (!c->receiver) {
                continue;
            }
            if (pmmsg_write(c->watcher.fd, msg, k_receiver_wait_ms)) {
                reached++;
            } else {
                // Dropping here would erase the entry the loop stands on, so failed receivers are
                // collected and dropped afterwards.
                gone.push_back(id);
            }
        }
        for (uint64_t id : gone) {
            drop(id);
        }
        return reached;
    });
}

void
pciemgrs_msgfree (pciemgr_msg_t *msg)
{
    pmmsg_free(msg);
}

void
pciemgr_msgfree (pciemgr_msg_t *msg)
{
    pmmsg_free(msg);
}

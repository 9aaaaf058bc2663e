// The service socket's server on the svc thread's loop.
#include "svc/svc_server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "agent/core/agent_state.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/peer_check.hpp"
#include "sdk/trace.hpp"
#include "svc/svc_wire.hpp"

namespace core {

namespace {

using sdk::event_thread::io_t;

constexpr mode_t SOCK_DIR_MODE = 0755;
constexpr mode_t SOCK_MODE = 0660;

struct connection_s {
    io_t watcher;
    int fd;
    std::string pending;    // bytes read and not yet a whole request
};

struct server_s {
    io_t listener;
    int fd = -1;
    std::string path;
    std::map<int, std::unique_ptr<connection_s>> connections;
};

// Touched on the svc thread only.
server_s *g_server = nullptr;

// Root, and the server's own user or group: the socket's mode lets no one
// else connect, and a peer is checked again.
constexpr sdk::peer_policy PEER_POLICY = sdk::peer_policy::root_own_user_and_own_group;

// The directories above the socket, each made when missing. The last one
// must be root's and writable by root only: whoever can write it could
// put another socket in the server's place.
bool
sock_dir_ready (const std::string &path)
{
    const std::string dir = path.substr(0, path.rfind('/'));
    size_t at = 0;
    do {
        at = dir.find('/', at + 1);
        if (mkdir(dir.substr(0, at).c_str(), SOCK_DIR_MODE) != 0 && errno != EEXIST) {
            return false;
        }
    } while (at != std::string::npos);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Bound under a temporary name and renamed once its mode is set, so the
// socket is never reachable with another mode.
int
listen_on (const std::string &path)
{
    std::string tmp = path + ".new";
    struct sockaddr_un addr = {};
    if (tmp.size() >= sizeof(addr.sun_path)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, tmp.c_str(), tmp.size() + 1);
    unlink(tmp.c_str());
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
        chmod(tmp.c_str(), SOCK_MODE) != 0 || rename(tmp.c_str(), path.c_str()) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        unlink(tmp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

void
drop (int fd)
{
    auto found = g_server->connections.find(fd);
    if (found != g_server->connections.end()) {
        sdk::event_thread::io_stop(&found->second->watcher);
        g_server->connections.erase(found);
    }
    close(fd);
}

// Answers every whole request the connection holds; false when it must be
// closed (a request too long, or a peer that does not take its answers).
bool
serve_pending (connection_s *c)
{
    std::string out;
    const bool ok = svc_requests_serve(&c->pending, &out);
    if (!out.empty() && send(c->fd, out.data(), out.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(out.size())) {
        return false;
    }
    return ok;
}

void
on_readable (io_t *io, int fd, int events)
{
    (void)events;
    auto *c = static_cast<connection_s *>(io->ctx);
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        drop(fd);
        return;
    }
    c->pending.append(buf, static_cast<size_t>(n));
    if (!serve_pending(c)) {
        drop(fd);
    }
}

void
on_connect (io_t *io, int fd, int events)
{
    (void)io;
    (void)events;
    int conn = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) {
        return;
    }
    if (!sdk::peer_allowed(conn, PEER_POLICY)) {
        SDK_TRACE_ERR("Service socket peer refused");
        close(conn);
        return;
    }
    auto c = std::make_unique<connection_s>();
    c->fd = conn;
    sdk::event_thread::io_init(&c->watcher, on_readable, conn, EV_READ);
    c->watcher.ctx = c.get();
    sdk::event_thread::io_start(&c->watcher);
    g_server->connections.emplace(conn, std::move(c));
}

}    // namespace

void
svc_server_thread_init (void *ctxt)
{
    // The service layer opens the agent's LLDP queries once the agent's
    // state exists.
    if (core::agent_state *state = core::agent_state::state()) {
        state->lldp_gate_ = core::agent_state::LLDP_GATE_OPEN;
    }
    const char *sock = static_cast<const char *>(ctxt);
    std::string path = sock ? sdk::card_path(sock) : std::string();
    if (path.empty() || !sock_dir_ready(path)) {
        SDK_TRACE_ERR("Service socket %s: no directory of root's to put it in",
                      sock ? sock : "(null)");
        return;
    }
    int fd = listen_on(path);
    if (fd < 0) {
        SDK_TRACE_ERR("Service socket %s cannot listen, err %d", path.c_str(), errno);
        return;
    }
    g_server = new server_s();
    g_server->fd = fd;
    g_server->path = path;
    sdk::event_thread::io_init(&g_server->listener, on_connect, fd, EV_READ);
    sdk::event_thread::io_start(&g_server->listener);
}

void
svc_server_thread_exit (void *ctxt)
{
    (void)ctxt;
    if (g_server == nullptr) {
        return;
    }
    while (!g_server->connections.empty()) {
        drop(g_server->connections.begin()->first);
    }
    sdk::event_thread::io_stop(&g_server->listener);
    close(g_server->fd);
    unlink(g_server->path.c_str());
    delete g_server;
    g_server = nullptr;
}

}    // namespace core

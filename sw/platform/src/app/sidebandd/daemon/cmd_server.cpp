#include "sidebandd/cmd_server.hpp"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug.pb.h"
#include "sdk/card_root.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/peer_check.hpp"
#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sidebandd/log.hpp"

namespace sidebandd {

namespace {

namespace et = sdk::event_thread;

constexpr uint32_t k_thread_id = 11;
constexpr uint32_t k_thread_flags = 1;

int g_listen_fd = -1;
et::io_t g_accept_io;
et::event_thread *g_cli_cmd_srv_thread;

void
close_connection (et::io_t *io, int fd)
{
    close(fd);
    et::io_stop(io);
    delete io;
}

// The descriptor a request passes alone, -1 when none came. Every
// descriptor received is this process's: those of a request that passed
// several are closed here, none is used.
int
passed_fd (msghdr &msg)
{
    std::vector<int> fds;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; i++) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(fd));
            fds.push_back(fd);
        }
    }
    if (fds.size() == 1) {
        return fds.front();
    }
    for (int fd : fds) {
        close(fd);
    }
    return -1;
}

ncsi::ApiStatus
run_request (const uint8_t *data, size_t len, int fd)
{
    ncsi::CommandCtxt req;
    if (!req.ParseFromArray(data, static_cast<int>(len))) {
        SIDEBANDD_LOG_ERR("Undecodable command request of %zu bytes", len);
        return ncsi::API_STATUS_ERR;
    }
    sdk::platform::ncsi::cli_cmd_ctxt_s ctxt = {
        fd, req.cmd() == ncsi::CMD_DUMP_STATS ? sdk::platform::ncsi::CLI_CMD_DUMP_STATS : 1u};
    int rc = sdk::platform::ncsi::CmdHndler::HandleCliCmd(&ctxt);
    return rc == 0 ? ncsi::API_STATUS_OK : ncsi::API_STATUS_ERR;
}

void
on_request (et::io_t *io, int fd, int)
{
    uint8_t data[CMD_MAX_REQUEST];
    // Room for two descriptors: the kernel drops those beyond it unopened.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov = {data, sizeof(data)};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t got = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (got < 0) {
        SIDEBANDD_LOG_ERR("Receive fd failed");
    }
    if (got <= 0) {
        close_connection(io, fd);
        return;
    }
    int cmd_fd = passed_fd(msg);
    ncsi::ApiStatus status = run_request(data, got, cmd_fd);
    if (cmd_fd >= 0) {
        close(cmd_fd);
    }
    ncsi::CommandResponse resp;
    resp.set_apistatus(status);
    uint8_t out[CMD_MAX_REQUEST];
    int size = static_cast<int>(resp.ByteSizeLong());
    if (resp.SerializeToArray(out, sizeof(out))) {
        send(fd, out, size, MSG_NOSIGNAL);
    }
    close_connection(io, fd);
}

// Root and the daemon's own user only: a request runs engine commands and
// hands the daemon a descriptor.
constexpr sdk::peer_policy PEER_POLICY = sdk::peer_policy::root_and_own_user;

void
on_accept (et::io_t *, int listen_fd, int)
{
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        SIDEBANDD_LOG_ERR("Accept failed");
        return;
    }
    if (!sdk::peer_allowed(fd, PEER_POLICY)) {
        SIDEBANDD_LOG_ERR("Refused a command connection of another user");
        close(fd);
        return;
    }
    auto cmd_read_io = new (std::nothrow) et::io_t{};
    if (cmd_read_io == nullptr) {
        SIDEBANDD_LOG_ERR("Memory allocation for cmd_read_io failed");
        close(fd);
        return;
    }
    et::io_init(cmd_read_io, on_request, fd, EV_READ);
    et::io_start(cmd_read_io);
}

void
cmd_server_init (void *)
{
    // The descriptor a request passes is the client's: writing the counters
    // into a pipe whose reader is gone must fail that request with EPIPE,
    // not end the daemon. SIGPIPE stays blocked on this thread; one raised
    // here stays pending on it and is never delivered.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SIDEBANDD_LOG_ERR("Failed to open unix domain socket for cmd server thread. err %d %s",
                          errno, strerror(errno));
        return;
    }
    std::string path = sdk::card_path(CMD_SERVER_SOCK);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        SIDEBANDD_LOG_ERR("Failed to bind unix domain socket for cmd server thread. err %d %s",
                          ENAMETOOLONG, strerror(ENAMETOOLONG));
        close(fd);
        return;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    unlink(path.c_str());
    // Owner only; nobody can connect before listen, so chmod after bind
    // leaves no gap.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        chmod(path.c_str(), 0600) != 0) {
        SIDEBANDD_LOG_ERR("Failed to bind unix domain socket for cmd server thread. err %d %s",
                          errno, strerror(errno));
        close(fd);
        return;
    }
    if (listen(fd, 1) != 0) {
        SIDEBANDD_LOG_ERR("Failed to listen on unix domain socket for cmd server thread. "
                          "err %d %s", errno, strerror(errno));
        close(fd);
        return;
    }
    g_listen_fd = fd;
    et::io_init(&g_accept_io, on_accept, fd, EV_READ);
    et::io_start(&g_accept_io);
}

void
cmd_server_exit (void *)
{
    if (g_listen_fd >= 0) {
        et::io_stop(&g_accept_io);
        close(g_listen_fd);
        g_listen_fd = -1;
    }
}

}    // namespace

sdk::sdk_ret_t
SpawnNcsiCmdServerThread (void)
{
    g_cli_cmd_srv_thread = et::event_thread::factory(
        "crdctl-ncsi", k_thread_id, sdk::lib::THREAD_ROLE_CONTROL, 0, cmd_server_init,
        cmd_server_exit, nullptr, sched_get_priority_max(SCHED_OTHER), SCHED_OTHER,
        k_thread_flags);
    if (g_cli_cmd_srv_thread == nullptr) {
        SIDEBANDD_LOG_ERR("ASSERT FAILURE((g_cli_cmd_srv_thread != NULL))");
        SIDEBANDD_LOG_ERR("Command server thread create failure");
        abort();
    }
    g_cli_cmd_srv_thread->start();
    return sdk::SDK_RET_OK;
}

}    // namespace sidebandd

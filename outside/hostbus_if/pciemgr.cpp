/*
 * Turns each pciemgr call into one framed message on a UNIX socket, and turns the event messages
 * that come back into evhandler calls. Requests go through callrecord::serve into request(), which
 * holds the client's lock while it writes, so messages from several threads do not mix. A
 * receiving client connects only in its constructor, which ties a libev watcher to the socket;
 * on_readable then reads and delivers on the loop until disconnect() ends the connection for good.
 * Both paths share the descriptor, where -1 means no connection.
 */
#include "hostbus/pciemgr.hpp"

#include <ev.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr_wire.hpp"

struct pciemgr::client_s {
    std::string name;
    // Null for a request-only client; when it is set, loop is set too.
    evhandler *handler = nullptr;
    struct ev_loop *loop = nullptr;
    // Initialised only after a receiving client has connected; until then it must not be stopped.
    ev_io watcher;
    pmmsg_reader reader;
    std::mutex lock;    // guards what follows
    int fd = -1;
    std::vector<pciehdevice_resources_s> devres;
};

namespace {

int
connect_server (void)
{
    const std::string path = pciemgr_socket_path();
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the copy below includes.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects and says who the client is; the caller holds the client's lock.
bool
open_locked (pciemgr::client_s *c)
{
    if (c->fd >= 0) {
        return true;
    }
    c->fd = connect_server();
    if (c->fd < 0) {
        return false;
    }
    // The payload is 36 bytes: the name in 32, then the receiver flag. Copying at most 31 name
    // bytes into the zeroed message keeps the name terminated, so a 40-character name is cut to
    // 31.
    pciemgr_msg_t *msg = pmmsg_alloc(PMMSG_OPEN, PMMSG_NAME_LEN + 4);
    memcpy(msg->data, c->name.data(), std::min(c->name.size(), PMMSG_NAME_LEN - 1));
    const uint32_t receiver = c->handler != nullptr;
    memcpy(msg->data + PMMSG_NAME_LEN, &receiver, sizeof(receiver));
    const bool sent = pmmsg_write(c->fd, msg);
    pmmsg_free(msg);
    if (!sent) {
        // Back to -1, so that a request-only client's next request connects afresh instead of
        // using a half-introduced connection.
        close(c->fd);
        c->fd = -1;
    }
    return sent;
}

// Sends one request, connecting first when a request-only client has no
// connection yet: 0, or -1 without a manager.
int
request (pciemgr::client_s *c, uint16_t type, const void *payload, size_t len)
{
    std::lock_guard<std::mutex> guard(c->lock);
    // Only a request-only client may connect here. A receiver's watcher is bound to the descriptor
    // its constructor opened, so a new connection would have no watcher and its events would go
    // unread.
    if (c->handler == nullptr && !open_locked(c)) {
        return -1;
    }
    if (c->fd < 0) {
        return -1;
    }
    pciemgr_msg_t *msg = pmmsg_alloc(type, len);
    memcpy(msg->data, payload, len);
    const bool sent = pmmsg_write(c->fd, msg);
    pmmsg_free(msg);
    return sent ? 0 : -1;
}

// Maps one wire event to its handler method. The info record lives on this stack frame, so a
// handler that needs it later must copy it.
void
deliver (pciemgr::evhandler &h, const pciehdev_eventdata_s &ev)
{
    const pciesvc_memrw_notify_s info = {ev.baridx, ev.baraddr, ev.baroffset,
                                         ev.size,   ev.localpa, ev.data};
    switch (ev.evtype) {
    case PCIEHDEV_EV_MEMRD_NOTIFY:
        h.memrd(ev.port, ev.lif, &info);
        break;
    case PCIEHDEV_EV_MEMWR_NOTIFY:
        h.memwr(ev.port, ev.lif, &info);
        break;
    case PCIEHDEV_EV_HOSTUP:
        h.hostup(ev.port);
        break;
    case PCIEHDEV_EV_HOSTDN:
        h.hostdn(ev.port);
        break;
    case PCIEHDEV_EV_SRIOV_NUMVFS:
        h.sriov_numvfs(ev.port, ev.lif, ev.numvfs);
        break;
    case PCIEHDEV_EV_RESET:
        // For a reset the size field carries the reset type.
        h.reset(ev.port, ev.size, ev.lifb, ev.lifc);
        break;
    default:
        break;    // the manager's own (management interface) or unknown
    }
}

// Ends a receiver's connection: the manager went away.
void
disconnect (pciemgr::client_s *c)
{
    // libev needs the watcher stopped before its descriptor is closed. The lock then keeps a
    // request on another thread from writing to a descriptor that is being closed.
    ev_io_stop(c->loop, &c->watcher);
    std::lock_guard<std::mutex> guard(c->lock);
    close(c->fd);
    c->fd = -1;
}

// On the client's loop: every event the manager sent, in order.
void
on_readable (struct ev_loop *, ev_io *w, int)
{
    auto c = static_cast<pciemgr::client_s *>(w->data);
    // The end of the stream may arrive together with the last messages, so the result is kept and
    // acted on only after they are delivered.
    const bool open = c->reader.fill(w->fd);
    while (pciemgr_msg_t *msg = c->reader.next()) {
        // An event payload is 4 unused bytes and the 56-byte record, 60 in all; shorter ones are
        // dropped. The record is copied out because it starts 28 bytes into the message, which
        // does not suit its 64-bit fields. No lock is held during delivery, so a handler may send
        // requests on this client.
        if (msg->hdr.msgtype == PMMSG_EVENT && msg->hdr.msglen >= PMMSG_EVENT_LEN) {
            pciehdev_eventdata_s ev;
            memcpy(&ev, msg->data + 4, sizeof(ev));
            deliver(*c->handler, ev);
        }
        pmmsg_free(msg);
    }
    if (!open) {
        disconnect(c);
    }
}

std::string
name_arg (const std::string &name)
{
    return "name=" + name;
}

std::string
devres_args (const std::string &client, const pciehdevice_resources_s &res)
{
    const pciehdev_fn_res_s &pf = res.pfres;
    // The name may fill all 32 bytes without a NUL, so strnlen bounds it.
    return name_arg(client) + " type=" + std::to_string(res.type) + " dev=" +
           std::string(pf.name, strnlen(pf.name, sizeof(pf.name))) +
           " port=" + std::to_string(pf.port) + " lifb=" + std::to_string(pf.lifb) +
           " lifc=" + std::to_string(pf.lifc) + " totalvfs=" + std::to_string(pf.totalvfs);
}

int
port_request (pciemgr::client_s *c, const char *call, uint16_t type, int port)
{
    const uint32_t payload = static_cast<uint32_t>(port);
    return callrecord::serve(call, name_arg(c->name) + " port=" + std::to_string(port),
                             [&] { return request(c, type, &payload, sizeof(payload)); });
}

}    // namespace

pciemgr::evhandler::~evhandler() = default;

pciemgr::pciemgr (const char *name) : client_(new client_s)
{
    client_->name = name ? name : "";
    callrecord::record("pciemgr::pciemgr", name_arg(client_->name), 0);
    std::lock_guard<std::mutex> guard(client_->lock);
    open_locked(client_.get());
}

pciemgr::pciemgr (const char *name, evhandler &handler, struct ev_loop *loop) : client_(new client_s)
{
    client_->name = name ? name : "";
    callrecord::record("pciemgr::pciemgr", name_arg(client_->name), 0);
    client_->loop = loop;
    // Set before open_locked, which derives the receiver flag from it.
    client_->handler = loop ? &handler : nullptr;    // nowhere to deliver: request-only
    std::lock_guard<std::mutex> guard(client_->lock);
    if (!open_locked(client_.get()) || loop == nullptr) {
        return;
    }
    fcntl(client_->fd, F_SETFL, fcntl(client_->fd, F_GETFL) | O_NONBLOCK);
    ev_io_init(&client_->watcher, on_readable, client_->fd, EV_READ);
    client_->watcher.data = client_.get();
    ev_io_start(loop, &client_->watcher);
}

pciemgr::~pciemgr()
{
    // After disconnect() the descriptor is -1 and the watcher is already stopped; without a
    // connection it was never initialised. Both cases skip the stop.
    if (client_->handler && client_->fd >= 0) {
        ev_io_stop(client_->loop, &client_->watcher);
    }
    if (client_->fd >= 0) {
        close(client_->fd);
    }
}

// The pointer stays valid as long as the client, whose name does not change after construction.
const char *
pciemgr::name (void) const
{
    return client_->name.c_str();
}

int
pciemgr::initialize (int port)
{
    return port_request(client_.get(), "pciemgr::initialize", PMMSG_INITIALIZE, port);
}

int
pciemgr::finalize (int port)
{
    return port_request(client_.get(), "pciemgr::finalize", PMMSG_FINALIZE, port);
}

int
pciemgr::add_devres (pciehdevice_resources_s *res)
{
    const std::string args = res ? devres_args(client_->name, *res) : name_arg(client_->name);
    return callrecord::serve("pciemgr::add_devres", args, [&] {
        if (res == nullptr) {
            return -1;
        }
        uint8_t payload[PMMSG_DEVRES_LEN] = {};
        memcpy(payload + 4, res, sizeof(*res));
        if (request(client_.get(), PMMSG_DEVRES_ADD, payload, sizeof(payload)) != 0) {
            return -1;
        }
        // Taken only now because request() locks the same non-recursive mutex itself. A record
        // whose send failed never gets here, so it is not kept.
        std::lock_guard<std::mutex> guard(client_->lock);
        client_->devres.push_back(*res);
        return 0;
    });
}

int
pciemgr::powermode (int mode)
{
    const uint32_t payload = static_cast<uint32_t>(mode);
    return callrecord::serve("pciemgr::powermode",
                             name_arg(client_->name) + " mode=" + std::to_string(mode),
                             [&] { return request(client_.get(), PMMSG_POWERMODE, &payload,
                                                  sizeof(payload)); });
}

std::vector<pciehdevice_resources_s>
pciemgr::devres (void) const
{
    std::lock_guard<std::mutex> guard(client_->lock);
    return client_->devres;
}

// Each attached thread is an endpoint: a queue of deliveries that its loop
// drains (woken by an ev_async), and a listening socket whose connections
// its loop accepts. Deliveries inside the process go through the queue, so
// they run on the receiver's loop in the order they were posted; a frame
// from another process is read as its connection is accepted, and
// connections are accepted in the order they were made.
#include "ipc/ipc.hpp"

#include <ev.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "transport.hpp"
#include "wire.hpp"

namespace sdk::ipc {

ipc_msg::~ipc_msg() = default;

namespace {

// How long a connected peer may take to send a whole frame.
constexpr int k_frame_wait_ms = 1000;

struct endpoint;
using endpoint_ptr = std::shared_ptr<endpoint>;

struct handler_s {
    handler_cb cb;
    const void *ctx;
};

struct pending_reply_s {
    ev_io io;
    ev_timer timer;
    int fd;
    uint32_t msg_id;
    response_cb cb;
    const void *cookie;
    endpoint *owner;
};

struct endpoint {
    uint32_t client_id;
    struct ev_loop *loop;
    ev_async wake;
    ev_io accept_io;
    int listen_fd;
    std::string path;

    std::mutex mu;
    bool closed = false;
    std::deque<std::function<void()>> queue;
    std::multimap<uint32_t, handler_s> subscribers;
    std::map<uint32_t, handler_s> request_handlers;
    std::set<pending_reply_s *> pending;    // touched only on the loop's thread

    // Once the endpoint is closed its loop may be gone: nothing is posted.
    void post(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(mu);
        if (!closed) {
            queue.push_back(std::move(fn));
            ev_async_send(loop, &wake);
        }
    }
    std::vector<handler_s> subscribers_of(uint32_t msg_id)
    {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<handler_s> found;
        auto [first, last] = subscribers.equal_range(msg_id);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
        }
        return found;
    }
    std::optional<handler_s> request_handler(uint32_t msg_id)
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = request_handlers.find(msg_id);
        return it == request_handlers.end() ? std::nullopt : std::optional(it->second);
    }
};

std::mutex g_registry_mu;
std::map<uint32_t, endpoint_ptr> g_endpoints;
thread_local endpoint_ptr t_current;

endpoint_ptr
find_endpoint (uint32_t client_id)
{
    std::lock_guard<std::mutex> lock(g_registry_mu);
    auto it = g_endpoints.find(client_id);
    return it == g_endpoints.end() ? nullptr : it->second;
}

// Where a request's answer goes; an unanswered request is answered with
// null when its message goes away.
class reply_channel {
public:
    virtual ~reply_channel() = default;
    sdk_ret_t answer(const void *data, size_t length)
    {
        if (answered_) {
            return SDK_RET_INVALID_OP;
        }
        answered_ = true;
        return send(data, length) ? SDK_RET_OK : SDK_RET_COMM_FAIL;
    }

protected:
    virtual bool send(const void *data, size_t length) = 0;
    bool answered_ = false;
};

class message : public ipc_msg {
public:
    message(uint32_t msg_id, uint32_t sender, std::vector<uint8_t> payload,
            std::unique_ptr<reply_channel> channel = nullptr)
        : msg_id_(msg_id), sender_(sender), payload_(std::move(payload)),
          channel_(std::move(channel))
    {
    }
    uint32_t code(void) const override { return msg_id_; }
    const void *data(void) const override { return payload_.empty() ? nullptr : payload_.data(); }
    size_t length(void) const override { return payload_.size(); }
    uint32_t sender(void) const override { return sender_; }
    reply_channel *channel(void) { return channel_.get(); }

private:
    uint32_t msg_id_;
    uint32_t sender_;
    std::vector<uint8_t> payload_;
    std::unique_ptr<reply_channel> channel_;
};

std::vector<uint8_t>
copy_of (const void *data, size_t length)
{
    auto bytes = static_cast<const uint8_t *>(data);
    return length ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>();
}

// A requester in this process: the reply is posted to its loop.
class local_channel : public reply_channel {
public:
    local_channel(std::weak_ptr<endpoint> requester, uint32_t msg_id, uint32_t responder,
                  response_cb cb, const void *cookie)
        : requester_(std::move(requester)), msg_id_(msg_id), responder_(responder), cb_(cb),
          cookie_(cookie)
    {
    }
    ~local_channel() override
    {
        if (!answered_) {
            deliver(nullptr);
        }
    }

protected:
    bool send(const void *data, size_t length) override
    {
        return deliver(std::make_shared<message>(msg_id_, responder_, copy_of(data, length)));
    }

private:
    bool deliver(ipc_msg_ptr reply)
    {
        endpoint_ptr ep = requester_.lock();
        if (ep == nullptr) {
            return false;
        }
        ep->post([cb = cb_, cookie = cookie_, reply] { cb(reply, cookie); });
        return true;
    }
    std::weak_ptr<endpoint> requester_;
    uint32_t msg_id_;
    uint32_t responder_;
    response_cb cb_;
    const void *cookie_;
};

// A requester in another process: the reply goes back on its connection,
// whose closing without one tells it that none comes.
class socket_channel : public reply_channel {
public:
    socket_channel(int fd, uint32_t msg_id, uint32_t responder)
        : fd_(fd), msg_id_(msg_id), responder_(responder)
    {
    }
    ~socket_channel() override { close(fd_); }

protected:
    bool send(const void *data, size_t length) override
    {
        return transport::send_all(fd_,
                                   wire::encode(wire::kind::reply, msg_id_, responder_, data, length));
    }

private:
    int fd_;
    uint32_t msg_id_;
    uint32_t responder_;
};

void
deliver_broadcast (endpoint *ep, uint32_t msg_id, uint32_t sender, std::vector<uint8_t> payload)
{
    auto handlers = ep->subscribers_of(msg_id);
    if (handlers.empty()) {
        return;
    }
    ipc_msg_ptr msg = std::make_shared<message>(msg_id, sender, std::move(payload));
    for (const auto &h : handlers) {
        h.cb(msg, h.ctx);
    }
}

void
on_wake (struct ev_loop *, ev_async *w, int)
{
    auto ep = static_cast<endpoint *>(w->data);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(ep->mu);
        work.swap(ep->queue);
    }
    for (auto &fn : work) {
        fn();
    }
}

// A connection from another process: a broadcast or a request from a peer
// that passes the credential check, in one well-formed frame; anything else
// is dropped unread.
void
on_accept (struct ev_loop *, ev_io *w, int)
{
    auto ep = static_cast<endpoint *>(w->data);
    int fd = accept4(ep->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::optional<wire::frame_s> frame;
    if (transport::peer_passes(fd)) {
        frame = transport::read_frame(fd, k_frame_wait_ms);
    }
    if (!frame) {
        fprintf(stderr, "ipc client %u: refused a message from another process\n",
                ep->client_id);
        close(fd);
        return;
    }
    const wire::header_s &h = frame->header;
    if (h.kind == static_cast<uint8_t>(wire::kind::broadcast)) {
        close(fd);
        deliver_broadcast(ep, h.msg_id, h.sender, std::move(frame->payload));
        return;
    }
    auto handler = h.kind == static_cast<uint8_t>(wire::kind::request)
                       ? ep->request_handler(h.msg_id) : std::nullopt;
    if (!handler) {
        close(fd);
        return;
    }
    ipc_msg_ptr msg = std::make_shared<message>(
        h.msg_id, h.sender, std::move(frame->payload),
        std::make_unique<socket_channel>(fd, h.msg_id, ep->client_id));
    handler->cb(msg, handler->ctx);
}

void
finish_pending (pending_reply_s *p, ipc_msg_ptr reply)
{
    endpoint *ep = p->owner;
    ev_io_stop(ep->loop, &p->io);
    ev_timer_stop(ep->loop, &p->timer);
    close(p->fd);
    ep->pending.erase(p);
    response_cb cb = p->cb;
    const void *cookie = p->cookie;
    delete p;
    cb(reply, cookie);
}

void
on_reply (struct ev_loop *, ev_io *w, int)
{
    auto p = static_cast<pending_reply_s *>(w->data);
    auto frame = transport::read_frame(p->fd, k_frame_wait_ms);
    ipc_msg_ptr reply;
    if (frame && frame->header.kind == static_cast<uint8_t>(wire::kind::reply) &&
        frame->header.msg_id == p->msg_id) {
        reply = std::make_shared<message>(frame->header.msg_id, frame->header.sender,
                                          std::move(frame->payload));
    }
    finish_pending(p, reply);
}

void
on_reply_timeout (struct ev_loop *, ev_timer *w, int)
{
    finish_pending(static_cast<pending_reply_s *>(w->data), nullptr);
}

// Waits on the requester's loop for the answer on fd; called on that
// loop's thread.
void
await_reply (endpoint *ep, int fd, uint32_t msg_id, response_cb cb, const void *cookie,
             double timeout)
{
    auto p = new pending_reply_s{};
    p->fd = fd;
    p->msg_id = msg_id;
    p->cb = cb;
    p->cookie = cookie;
    p->owner = ep;
    ev_io_init(&p->io, on_reply, fd, EV_READ);
    p->io.data = p;
    ev_timer_init(&p->timer, on_reply_timeout, timeout, 0.);
    p->timer.data = p;
    ep->pending.insert(p);
    ev_io_start(ep->loop, &p->io);
    if (timeout > 0) {
        ev_timer_start(ep->loop, &p->timer);
    }
}

// Runs a stand-in call: an injected failure answers first, then the call,
// and either way the call is logged with its arguments.
sdk_ret_t
traced (const char *name, std::string args, const std::function<sdk_ret_t()> &call)
{
    return callrecord::serve(name, std::move(args), call);
}

std::string
describe (const char *format, uint64_t a, uint64_t b = 0, uint64_t c = 0)
{
    char text[128];
    snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}    // namespace

sdk_ret_t
ipc_init_ev (uint32_t client_id, struct ev_loop *loop)
{
    return traced("ipc_init_ev", describe("client %" PRIu64, client_id), [&] {
        if (loop == nullptr || t_current != nullptr || client_id == 0) {
            return SDK_RET_INVALID_ARG;
        }
        std::string dir = transport::run_dir();
        if (transport::prepare_run_dir(dir) != SDK_RET_OK) {
            return SDK_RET_ERR;
        }
        std::lock_guard<std::mutex> lock(g_registry_mu);
        if (g_endpoints.count(client_id)) {
            return SDK_RET_ENTRY_EXISTS;
        }
        auto ep = std::make_shared<endpoint>();
        ep->client_id = client_id;
        ep->loop = loop;
        ep->path = transport::socket_path(dir, client_id);
        ep->listen_fd = transport::listen_at(ep->path);
        if (ep->listen_fd < 0) {
            return SDK_RET_ENTRY_EXISTS;
        }
        ev_async_init(&ep->wake, on_wake);
        ep->wake.data = ep.get();
        ev_async_start(loop, &ep->wake);
        ev_io_init(&ep->accept_io, on_accept, ep->listen_fd, EV_READ);
        ep->accept_io.data = ep.get();
        ev_io_start(loop, &ep->accept_io);
        g_endpoints[client_id] = ep;
        t_current = ep;
        return SDK_RET_OK;
    });
}

sdk_ret_t
ipc_init_ev_default (uint32_t client_id)
{
    return ipc_init_ev(client_id, EV_DEFAULT);
}

void
ipc_exit (void)
{
    endpoint_ptr ep = std::move(t_current);
    if (ep == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_registry_mu);
        g_endpoints.erase(ep->client_id);
    }
    {
        std::lock_guard<std::mutex> lock(ep->mu);
        ep->closed = true;
        ep->queue.clear();
    }
    ev_io_stop(ep->loop, &ep->accept_io);
    ev_async_stop(ep->loop, &ep->wake);
    close(ep->listen_fd);
    unlink(ep->path.c_str());
    for (auto p : ep->pending) {
        ev_io_stop(ep->loop, &p->io);
        ev_timer_stop(ep->loop, &p->timer);
        close(p->fd);
        delete p;
    }
}

sdk_ret_t
subscribe (uint32_t msg_id, handler_cb handler, const void *ctx)
{
    return traced("subscribe", describe("id %" PRIu64, msg_id), [&] {
        if (t_current == nullptr || handler == nullptr) {
            return SDK_RET_INVALID_OP;
        }
        std::lock_guard<std::mutex> lock(t_current->mu);
        t_current->subscribers.emplace(msg_id, handler_s{handler, ctx});
        return SDK_RET_OK;
    });
}

sdk_ret_t
reg_request_handler (uint32_t msg_id, handler_cb handler, const void *ctx)
{
    return traced("reg_request_handler", describe("id %" PRIu64, msg_id), [&] {
        if (t_current == nullptr || handler == nullptr) {
            return SDK_RET_INVALID_OP;
        }
        std::lock_guard<std::mutex> lock(t_current->mu);
        auto [it, added] = t_current->request_handlers.emplace(msg_id, handler_s{handler, ctx});
        return added ? SDK_RET_OK : SDK_RET_ENTRY_EXISTS;
    });
}

sdk_ret_t
broadcast (uint32_t msg_id, const void *data, size_t length)
{
    return traced("broadcast", describe("id %" PRIu64 " length %" PRIu64, msg_id, length), [&] {
        if ((data == nullptr && length) || length > wire::k_max_payload) {
            return SDK_RET_INVALID_ARG;
        }
        uint32_t sender = t_current ? t_current->client_id : 0;
        std::vector<endpoint_ptr> local;
        {
            std::lock_guard<std::mutex> lock(g_registry_mu);
            for (auto &[id, ep] : g_endpoints) {
                local.push_back(ep);
            }
        }
        for (auto &ep : local) {
            ep->post([ep = ep.get(), msg_id, sender, payload = copy_of(data, length)]() mutable {
                deliver_broadcast(ep, msg_id, sender, std::move(payload));
            });
        }
        std::string dir = transport::run_dir();
        auto frame = wire::encode(wire::kind::broadcast, msg_id, sender, data, length);
        for (uint32_t id : transport::listed_clients(dir)) {
            if (find_endpoint(id) == nullptr) {
                int fd = transport::send_to(transport::socket_path(dir, id), frame);
                if (fd >= 0) {
                    close(fd);
                }
            }
        }
        return SDK_RET_OK;
    });
}

sdk_ret_t
request (uint32_t recipient, uint32_t msg_id, const void *data, size_t length, response_cb cb,
         const void *cookie, double timeout)
{
    return traced("request",
                  describe("recipient %" PRIu64 " id %" PRIu64 " length %" PRIu64, recipient,
                           msg_id, length),
                  [&] {
        if (t_current == nullptr || cb == nullptr) {
            return SDK_RET_INVALID_OP;
        }
        if ((data == nullptr && length) || length > wire::k_max_payload) {
            return SDK_RET_INVALID_ARG;
        }
        endpoint_ptr self = t_current;
        if (endpoint_ptr target = find_endpoint(recipient)) {
            target->post([target = target.get(), requester = std::weak_ptr<endpoint>(self),
                          sender = self->client_id, msg_id, cb, cookie,
                          payload = copy_of(data, length)]() mutable {
                auto channel = std::make_unique<local_channel>(requester, msg_id,
                                                               target->client_id, cb, cookie);
                auto handler = target->request_handler(msg_id);
                if (!handler) {
                    return;    // the channel answers null as it goes
                }
                ipc_msg_ptr msg = std::make_shared<message>(msg_id, sender, std::move(payload),
                                                            std::move(channel));
                handler->cb(msg, handler->ctx);
            });
            return SDK_RET_OK;
        }
        std::string path = transport::socket_path(transport::run_dir(), recipient);
        int fd = transport::send_to(
            path, wire::encode(wire::kind::request, msg_id, self->client_id, data, length));
        if (fd < 0) {
            self->post([cb, cookie] { cb(nullptr, cookie); });
            return SDK_RET_OK;
        }
        await_reply(self.get(), fd, msg_id, cb, cookie, timeout);
        return SDK_RET_OK;
    });
}

sdk_ret_t
respond (ipc_msg_ptr msg, const void *data, size_t length)
{
    return traced("respond",
                  describe("id %" PRIu64 " length %" PRIu64, msg ? msg->code() : 0, length), [&] {
        auto m = std::dynamic_pointer_cast<message>(msg);
        if (m == nullptr || m->channel() == nullptr) {
            return SDK_RET_INVALID_OP;
        }
        if ((data == nullptr && length) || length > wire::k_max_payload) {
            return SDK_RET_INVALID_ARG;
        }
        return m->channel()->answer(data, length);
    });
}

}    // namespace sdk::ipc

// Each attached thread is an endpoint: a queue of deliveries that its loop
// drains (woken by an ev_async), and a listening socket whose connections
// its loop accepts. Deliveries inside the process go through the queue, so
// they run on the receiver's loop in the order they were posted. A
// connection from another process carries one frame, which the loop reads
// as its bytes arrive, never waiting on one peer, within k_frame_deadline
// of its accept; a whole frame is delivered once the frames its process
// sent before (connected before) are delivered or refused.
#include "ipc/ipc.hpp"

#include <ev.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "frame_reader.hpp"
#include "sdk/fd_send.hpp"
#include "transport.hpp"
#include "wire.hpp"

namespace sdk::ipc {

ipc_msg::~ipc_msg() = default;

namespace {

// How long a connected peer may take to send a whole frame, however its
// bytes are spread over that time.
constexpr double k_frame_deadline = 10.;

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
    uint32_t recipient;
    uint32_t msg_id;
    response_cb cb;
    const void *cookie;
    endpoint *owner;
    transport::frame_reader reader;
};

// A connection accepted from another process, until its frame is
// delivered: a whole frame waits for the frames its process sent before.
struct inbound_s {
    ev_io io;
    ev_timer deadline;
    int fd;
    pid_t peer_pid;
    uint64_t seq;    // the order of its accept
    endpoint *owner;
    transport::frame_reader reader;
    std::optional<wire::frame_s> whole;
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
    // Touched only on the loop's thread.
    std::set<pending_reply_s *> pending;
    std::map<uint64_t, inbound_s *> inbound;    // by the order of their accept
    uint64_t accepted = 0;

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
        const std::vector<uint8_t> frame =
            wire::encode(wire::kind::reply, msg_id_, responder_, data, length);
        return sdk::send_all(fd_, frame.data(), frame.size());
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

// One line on standard error for a frame that is not delivered, naming the
// client that refused it and why.
__attribute__((format(printf, 2, 3))) void
log_refusal (const endpoint *ep, const char *format, ...)
{
    char why[160];
    va_list args;
    va_start(args, format);
    vsnprintf(why, sizeof(why), format, args);
    va_end(args);
    fprintf(stderr, "ipc client %u: refused %s\n", ep->client_id, why);
}

// A whole frame from another process: a broadcast, or a request whose
// connection then carries the answer back.
void
dispatch (endpoint *ep, wire::frame_s frame, int fd)
{
    const wire::header_s &h = frame.header;
    if (h.kind == static_cast<uint8_t>(wire::kind::broadcast)) {
        close(fd);
        deliver_broadcast(ep, h.msg_id, h.sender, std::move(frame.payload));
        return;
    }
    auto handler = h.kind == static_cast<uint8_t>(wire::kind::request)
                       ? ep->request_handler(h.msg_id) : std::nullopt;
    if (!handler) {
        close(fd);
        return;
    }
    ipc_msg_ptr msg = std::make_shared<message>(
        h.msg_id, h.sender, std::move(frame.payload),
        std::make_unique<socket_channel>(fd, h.msg_id, ep->client_id));
    handler->cb(msg, handler->ctx);
}

void
stop_reading (inbound_s *c)
{
    ev_io_stop(c->owner->loop, &c->io);
    ev_timer_stop(c->owner->loop, &c->deadline);
}

// Forgets a connection whose frame is not delivered, and closes it.
void
drop_inbound (inbound_s *c)
{
    stop_reading(c);
    c->owner->inbound.erase(c->seq);
    close(c->fd);
    delete c;
}

// Delivers the whole frames of process pid that no earlier frame of it is
// still to come before, in the order they were sent.
void
deliver_in_order (endpoint *ep, pid_t pid)
{
    std::vector<std::pair<wire::frame_s, int>> ready;
    for (auto it = ep->inbound.begin(); it != ep->inbound.end();) {
        inbound_s *c = it->second;
        if (c->peer_pid != pid) {
            ++it;
            continue;
        }
        if (!c->whole) {
            break;
        }
        ready.emplace_back(std::move(*c->whole), c->fd);
        it = ep->inbound.erase(it);
        delete c;
    }
    for (auto &[frame, fd] : ready) {
        dispatch(ep, std::move(frame), fd);
    }
}

void
on_inbound (struct ev_loop *, ev_io *w, int)
{
    auto c = static_cast<inbound_s *>(w->data);
    endpoint *ep = c->owner;
    const pid_t pid = c->peer_pid;
    switch (c->reader.read_from(c->fd)) {
    case transport::frame_reader::status::more:
        return;
    case transport::frame_reader::status::whole:
        stop_reading(c);
        c->whole = c->reader.take();
        deliver_in_order(ep, pid);
        return;
    case transport::frame_reader::status::malformed:
        log_refusal(ep, "a malformed frame from pid %d", pid);
        break;
    case transport::frame_reader::status::closed:
        // Closing before any byte is no message: a check that the socket
        // is live, as listen_at makes.
        if (c->reader.received() > 0) {
            log_refusal(ep, "a frame from pid %d: closed after %zu bytes", pid,
                        c->reader.received());
        }
        break;
    }
    drop_inbound(c);
    deliver_in_order(ep, pid);
}

void
on_inbound_late (struct ev_loop *, ev_timer *w, int)
{
    auto c = static_cast<inbound_s *>(w->data);
    endpoint *ep = c->owner;
    const pid_t pid = c->peer_pid;
    log_refusal(ep, "an incomplete frame from pid %d: %zu bytes in %.0f s", pid,
                c->reader.received(), k_frame_deadline);
    drop_inbound(c);
    deliver_in_order(ep, pid);
}

// Connections from other processes: a peer that fails the credential check
// is refused at once; the others' frames are read as they arrive.
void
on_accept (struct ev_loop *, ev_io *w, int)
{
    auto ep = static_cast<endpoint *>(w->data);
    int fd;
    while ((fd = accept4(ep->listen_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        auto cred = peer_credentials(fd);
        if (!cred || !peer_allowed(*cred, own_credentials(), transport::k_peer_policy)) {
            if (cred) {
                log_refusal(ep, "pid %d of uid %u: another user", cred->pid, cred->uid);
            } else {
                log_refusal(ep, "a peer whose credentials cannot be read");
            }
            close(fd);
            continue;
        }
        auto c = new inbound_s{};
        c->fd = fd;
        c->peer_pid = cred->pid;
        c->seq = ep->accepted++;
        c->owner = ep;
        ev_io_init(&c->io, on_inbound, fd, EV_READ);
        c->io.data = c;
        ev_timer_init(&c->deadline, on_inbound_late, k_frame_deadline, 0.);
        c->deadline.data = c;
        ep->inbound.emplace(c->seq, c);
        ev_io_start(ep->loop, &c->io);
        ev_timer_start(ep->loop, &c->deadline);
    }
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

// Once an answer's first bytes are in, the rest must follow within
// k_frame_deadline, whatever is left of the request's own timeout.
void
bound_rest_of_reply (pending_reply_s *p)
{
    struct ev_loop *loop = p->owner->loop;
    if (ev_is_active(&p->timer) && ev_timer_remaining(loop, &p->timer) <= k_frame_deadline) {
        return;
    }
    ev_timer_stop(loop, &p->timer);
    ev_timer_set(&p->timer, k_frame_deadline, 0.);
    ev_timer_start(loop, &p->timer);
}

// The answer's bytes as they arrive.
void
on_reply (struct ev_loop *, ev_io *w, int)
{
    auto p = static_cast<pending_reply_s *>(w->data);
    endpoint *ep = p->owner;
    const bool started = p->reader.received() > 0;
    auto status = p->reader.read_from(p->fd);
    ipc_msg_ptr reply;
    switch (status) {
    case transport::frame_reader::status::more:
        if (!started && p->reader.received() > 0) {
            bound_rest_of_reply(p);
        }
        return;
    case transport::frame_reader::status::whole: {
        wire::frame_s frame = p->reader.take();
        if (frame.header.kind == static_cast<uint8_t>(wire::kind::reply) &&
            frame.header.msg_id == p->msg_id) {
            reply = std::make_shared<message>(frame.header.msg_id, frame.header.sender,
                                              std::move(frame.payload));
        }
        break;
    }
    case transport::frame_reader::status::malformed:
        log_refusal(ep, "a malformed reply from client %u", p->recipient);
        break;
    case transport::frame_reader::status::closed:
        // Closed unanswered: the recipient has no answer to give.
        if (p->reader.received() > 0) {
            log_refusal(ep, "a reply from client %u: closed after %zu bytes", p->recipient,
                        p->reader.received());
        }
        break;
    }
    finish_pending(p, reply);
}

void
on_reply_timeout (struct ev_loop *, ev_timer *w, int)
{
    auto p = static_cast<pending_reply_s *>(w->data);
    if (p->reader.received() > 0) {
        log_refusal(p->owner, "an incomplete reply from client %u: %zu bytes", p->recipient,
                    p->reader.received());
    }
    finish_pending(p, nullptr);
}

// Waits on the requester's loop for the answer on fd; called on that
// loop's thread.
void
await_reply (endpoint *ep, int fd, uint32_t recipient, uint32_t msg_id, response_cb cb,
             const void *cookie, double timeout)
{
    auto p = new pending_reply_s{};
    p->fd = fd;
    p->recipient = recipient;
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
    ep->pending.clear();
    while (!ep->inbound.empty()) {
        drop_inbound(ep->inbound.begin()->second);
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
        await_reply(self.get(), fd, recipient, msg_id, cb, cookie, timeout);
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

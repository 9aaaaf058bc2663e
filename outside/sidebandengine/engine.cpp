// The command handler: reading packets off the transport and answering.
#include "engine.hpp"

#include <cstring>
#include <mutex>

#include "callrecord/callrecord.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::ncsi {

namespace {

// Held only while the list itself is read or changed, never while a handler does its work.
std::mutex g_handlers_mu;
std::vector<CmdHndler::impl *> g_handlers;

void
on_readable (struct ev_loop *, ev_io *w, int)
{
    auto h = static_cast<CmdHndler::impl *>(w->data);
    // One wakeup drains the transport: the loop reads until RecvPkt returns 0 or less, so a read
    // that blocked here would hold up the whole event loop.
    for (;;) {
        size_t hdr_len = 0;
        ssize_t n = h->xport->RecvPkt(h->rx_buf, sizeof(h->rx_buf), hdr_len);
        if (n <= 0) {
            return;
        }
        // The count n includes the transport's own prefix of hdr_len bytes. A read of 34 bytes
        // with a prefix of 14 passes 20 on, while one that holds nothing but the prefix is
        // dropped.
        if (static_cast<size_t>(n) > hdr_len && static_cast<size_t>(n) <= sizeof(h->rx_buf)) {
            h->on_packet(h->rx_buf + hdr_len, n - hdr_len);
        }
    }
}

void
on_link_wait_over (struct ev_loop *, ev_timer *w, int)
{
    // Passing no port answers every waiting command from the facts at hand. The timer runs from
    // the first command that was queued, so a later one may wait less than k_link_wait_s.
    static_cast<CmdHndler::impl *>(w->data)->answer_link_waiting(std::nullopt);
}

}    // namespace

void
register_handler (CmdHndler::impl *h)
{
    std::lock_guard<std::mutex> lock(g_handlers_mu);
    g_handlers.push_back(h);
}

void
for_each_handler (void (*fn)(CmdHndler::impl *h, uint32_t port), uint32_t port)
{
    // The callbacks run over a copy with the mutex released, so one that takes g_handlers_mu again
    // does not deadlock.
    std::vector<CmdHndler::impl *> handlers;
    {
        std::lock_guard<std::mutex> lock(g_handlers_mu);
        handlers = g_handlers;
    }
    for (auto h : handlers) {
        fn(h, port);
    }
}

CmdHndler *
CmdHndler::factory (std::shared_ptr<IpcService> ipc, transport *xport, std::string profile,
                    struct ev_loop *loop)
{
    int64_t result = 0;
    // Built before profile is moved into the handler, and able to cope with a null transport.
    std::string args = (xport ? xport->name() : "null") + " profile " + profile;
    // The order matters: the null checks come before xport is used, and Init runs before GetFd is
    // asked for the descriptor to watch.
    if (callrecord::take_failure("CmdHndler::factory", &result) || ipc == nullptr ||
        xport == nullptr || loop == nullptr || xport->Init() < 0 || xport->GetFd() < 0) {
        callrecord::record("CmdHndler::factory", args, -1);
        delete xport;    // the handler's from the call on
        return nullptr;
    }
    auto h = new impl{};
    h->ipc = std::move(ipc);
    h->xport = xport;
    h->profile = std::move(profile);
    h->loop = loop;
    ev_io_init(&h->rx_io, on_readable, xport->GetFd(), EV_READ);
    h->rx_io.data = h;
    ev_io_start(loop, &h->rx_io);
    // Only prepared here; on_packet starts it when a command is deferred. A repeat of 0 makes it
    // fire once per start.
    ev_timer_init(&h->link_timer, on_link_wait_over, k_link_wait_s, 0.);
    h->link_timer.data = h;
    register_handler(h);
    callrecord::record("CmdHndler::factory", args, 0);
    SDK_TRACE_INFO("ncsi engine up on %s, profile %s", h->xport->name().c_str(),
                   h->profile.c_str());
    return new CmdHndler(h, xport);
}

void
CmdHndler::destroy (CmdHndler *h)
{
    if (h == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_handlers_mu);
        // Leaving the list first keeps later for_each_handler calls from finding a handler that is
        // being freed.
        std::erase(g_handlers, h->impl_);
    }
    // libev keeps pointers to active watchers, and both lie inside impl_, so they are stopped
    // before it is deleted.
    ev_io_stop(h->impl_->loop, &h->impl_->rx_io);
    ev_timer_stop(h->impl_->loop, &h->impl_->link_timer);
    delete h->impl_;
    delete h->xport_;
    delete h;
}

void
CmdHndler::impl::on_packet (const uint8_t *bytes, size_t len)
{
    auto cmd = packet::decode(bytes, len);
    if (!cmd) {
        stats().bad_packets++;    // a damaged command gets no response
        return;
    }
    if (cmd->type & packet::k_response_bit) {
        return;    // a response, ours seen on the wire or another's
    }
    bool known = false;
    reply_s reply = serve_command(*this, *cmd, &known);
    if (known) {
        stats().served[cmd->type]++;
    } else {
        stats().unsupported++;
    }
    if (reply.deferred) {
        // The command is copied because cmd ends with this call. A timer that is already running
        // is left alone, otherwise a steady flow of link status commands would keep pushing back
        // the first one's answer.
        link_waiting.push_back(*cmd);
        if (!ev_is_active(&link_timer)) {
            ev_timer_set(&link_timer, k_link_wait_s, 0.);
            ev_timer_start(loop, &link_timer);
        }
        return;
    }
    answer(*cmd, reply);
}

void
CmdHndler::impl::answer (const packet::packet_s &cmd, const reply_s &reply)
{
    packet::packet_s resp;
    resp.mc_id = cmd.mc_id;
    resp.iid = cmd.iid;
    // Type 0x0A is answered as 0x8A. The payload then starts with the code and the reason, two
    // bytes each, before the data.
    resp.type = cmd.type | packet::k_response_bit;
    resp.channel = cmd.channel;
    packet::put16(resp.payload, reply.code);
    packet::put16(resp.payload, reply.reason);
    resp.payload.insert(resp.payload.end(), reply.data.begin(), reply.data.end());
    std::vector<uint8_t> bytes = packet::encode(resp);
    size_t pad = 0;
    // The transport supplies the buffer and gets it back through SendPkt, with its pad added to
    // the length; nothing is freed here.
    auto buf = static_cast<uint8_t *>(xport->GetSendBuf(bytes.size(), pad));
    if (buf == nullptr) {
        return;
    }
    memcpy(buf, bytes.data(), bytes.size());
    xport->SendPkt(buf, bytes.size() + pad);
}

void
CmdHndler::impl::answer_link_waiting (std::optional<uint32_t> port)
{
    // Commands for other ports are collected in their order of arrival and become the new queue.
    // With no port given this stays empty, so the timer is stopped below.
    std::deque<packet::packet_s> still;
    for (const auto &cmd : link_waiting) {
        if (port && port_of(cmd) != *port) {
            still.push_back(cmd);
        } else {
            answer(cmd, link_status_reply(port_of(cmd)));
        }
    }
    link_waiting.swap(still);
    if (link_waiting.empty()) {
        ev_timer_stop(loop, &link_timer);
    }
}

}    // namespace sdk::platform::ncsi

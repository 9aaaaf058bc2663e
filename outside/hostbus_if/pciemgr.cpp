#include "hostbus/pciemgr.hpp"

#include <ev.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr_events.hpp"

using pciemgr_events::event_s;

struct pciemgr::client_s {
    std::string name;
    evhandler *handler = nullptr;
    struct ev_loop *loop = nullptr;
    ev_async wakeup;
    std::mutex lock;                  // guards what follows
    std::deque<event_s> events;       // sent, not yet delivered
    std::vector<pciehdevice_resources_s> devres;
};

namespace {

// The clients that receive events.
struct receivers_s {
    std::mutex lock;
    std::set<pciemgr::client_s *> clients;
};

receivers_s &
receivers (void)
{
    static receivers_s r;
    return r;
}

void
deliver (pciemgr::evhandler &h, const event_s &ev)
{
    switch (ev.kind) {
    case pciemgr_events::MEMRD:
        h.memrd(ev.port, ev.lif, &ev.info);
        break;
    case pciemgr_events::MEMWR:
        h.memwr(ev.port, ev.lif, &ev.info);
        break;
    case pciemgr_events::HOSTUP:
        h.hostup(ev.port);
        break;
    case pciemgr_events::HOSTDN:
        h.hostdn(ev.port);
        break;
    case pciemgr_events::SRIOV_NUMVFS:
        h.sriov_numvfs(ev.port, ev.lif, ev.numvfs);
        break;
    case pciemgr_events::RESET:
        h.reset(ev.port, ev.rsttype, ev.lifb, ev.lifc);
        break;
    }
}

// On the client's loop: every event sent since the last wake-up, in order.
void
on_wakeup (struct ev_loop *, ev_async *w, int)
{
    auto client = static_cast<pciemgr::client_s *>(w->data);
    std::deque<event_s> events;
    {
        std::lock_guard<std::mutex> guard(client->lock);
        events.swap(client->events);
    }
    for (const event_s &ev : events) {
        deliver(*client->handler, ev);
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
    return name_arg(client) + " type=" + std::to_string(res.type) + " dev=" +
           std::string(pf.name, strnlen(pf.name, sizeof(pf.name))) +
           " port=" + std::to_string(pf.port) + " lifb=" + std::to_string(pf.lifb) +
           " lifc=" + std::to_string(pf.lifc) + " totalvfs=" + std::to_string(pf.totalvfs);
}

}    // namespace

pciemgr::evhandler::~evhandler() = default;

pciemgr::pciemgr (const char *name) : client_(new client_s)
{
    client_->name = name ? name : "";
    callrecord::record("pciemgr::pciemgr", name_arg(client_->name), 0);
}

pciemgr::pciemgr (const char *name, evhandler &handler, struct ev_loop *loop) : pciemgr(name)
{
    if (loop == nullptr) {
        return;    // nowhere to deliver events: a request-only client
    }
    client_->handler = &handler;
    client_->loop = loop;
    ev_async_init(&client_->wakeup, on_wakeup);
    client_->wakeup.data = client_.get();
    ev_async_start(loop, &client_->wakeup);
    std::lock_guard<std::mutex> guard(receivers().lock);
    receivers().clients.insert(client_.get());
}

pciemgr::~pciemgr()
{
    if (client_->loop) {
        {
            std::lock_guard<std::mutex> guard(receivers().lock);
            receivers().clients.erase(client_.get());
        }
        ev_async_stop(client_->loop, &client_->wakeup);
    }
}

const char *
pciemgr::name (void) const
{
    return client_->name.c_str();
}

int
pciemgr::initialize (int port)
{
    return callrecord::serve("pciemgr::initialize",
                             name_arg(client_->name) + " port=" + std::to_string(port),
                             [] { return 0; });
}

int
pciemgr::finalize (int port)
{
    return callrecord::serve("pciemgr::finalize",
                             name_arg(client_->name) + " port=" + std::to_string(port),
                             [] { return 0; });
}

int
pciemgr::add_devres (pciehdevice_resources_s *res)
{
    const std::string args = res ? devres_args(client_->name, *res) : name_arg(client_->name);
    return callrecord::serve("pciemgr::add_devres", args, [&] {
        if (res == nullptr) {
            return -1;
        }
        std::lock_guard<std::mutex> guard(client_->lock);
        client_->devres.push_back(*res);
        return 0;
    });
}

int
pciemgr::powermode (int mode)
{
    return callrecord::serve("pciemgr::powermode",
                             name_arg(client_->name) + " mode=" + std::to_string(mode),
                             [] { return 0; });
}

std::vector<pciehdevice_resources_s>
pciemgr::devres (void) const
{
    std::lock_guard<std::mutex> guard(client_->lock);
    return client_->devres;
}

int
pciemgr_events::send (const event_s &event)
{
    std::lock_guard<std::mutex> guard(receivers().lock);
    for (pciemgr::client_s *client : receivers().clients) {
        {
            std::lock_guard<std::mutex> client_guard(client->lock);
            client->events.push_back(event);
        }
        ev_async_send(client->loop, &client->wakeup);
    }
    return static_cast<int>(receivers().clients.size());
}

/*
 * Keeps one Port object per port number in a static map and hands out raw pointers to it.
 * factory() fills the map, the lookups read it, and destroy() or destroy_all() delete the objects,
 * after which pointers handed out earlier dangle. Link and xcvr listeners attach through signals
 * that the destructor disconnects. The map has no lock here, so callers must serialise their
 * access.
 */
#include "rareva/port.hpp"

#include "rareva/logger.hpp"

namespace rareva {

std::map<uint32_t, Port *> Port::ports;

Port::~Port()
{
    link_signal_.disconnect_all_slots();
    xcvr_signal_.disconnect_all_slots();
}

// An existing port_no wins: the stored port comes back and the uplink_id and oob passed in are
// ignored.
Port *
Port::factory (uint32_t uplink_id, uint32_t port_no, bool oob)
{
    auto it = ports.find(port_no);
    if (it != ports.end()) {
        return it->second;
    }
    Port *port = new Port(uplink_id, port_no, oob);
    ports[port_no] = port;
    return port;
}

void
Port::destroy (Port *port)
{
    if (port == nullptr) {
        return;
    }
    // The map must hold this very object under its number, otherwise nothing is erased or deleted.
    auto it = ports.find(port->port_no_);
    if (it == ports.end() || it->second != port) {
        return;
    }
    ports.erase(it);
    delete port;
}

void
Port::destroy_all (void)
{
    // The map holds dangling pointers until the clear() below, so ~Port() must not look ports up.
    for (auto &[port_no, port] : ports) {
        delete port;
    }
    ports.clear();
}

Port *
Port::GetPortByNo (uint32_t port_no)
{
    auto it = ports.find(port_no);
    return it == ports.end() ? nullptr : it->second;
}

Port *
Port::GetOOBPort (void)
{
    for (auto &[port_no, port] : ports) {
        if (port->oob_) {
            return port;
        }
    }
    return nullptr;
}

Port *
Port::GetInbandPort (int selector)
{
    if (selector != 0) {
        return nullptr;
    }
    // The map is ordered by number, so the lowest match wins: with in-band ports 0, 1 and 2 this
    // returns port 1.
    for (auto &[port_no, port] : ports) {
        if (!port->oob_ && port_no != 0) {
            return port;
        }
    }
    return nullptr;
}

std::vector<Port *>
Port::GetAllPorts (void)
{
    std::vector<Port *> all;
    for (auto &[port_no, port] : ports) {
        all.push_back(port);
    }
    return all;
}

void
Port::Init (sdk::platform::devapi *dev_api)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("uplink id {} port {}: Uninitialized devapi", uplink_id_, port_no_);
        return;
    }
    dev_api_ = dev_api;
    NIC_LOG_INFO("uplink id {} port {}: Initialized", uplink_id_, port_no_);
}

boost::signals2::connection
Port::SubscribeLinkEvent (const port_signal_t::slot_type &slot)
{
    return link_signal_.connect(slot);
}

boost::signals2::connection
Port::SubscribeXcvrEvent (const port_signal_t::slot_type &slot)
{
    return xcvr_signal_.connect(slot);
}

}    // namespace rareva

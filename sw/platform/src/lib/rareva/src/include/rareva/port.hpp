// The device manager's uplinks by port number: a physical port of the card
// or the out-of-band management port, with the link and transceiver
// signals its users subscribe to. Port 0 stands for "no physical port".
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <boost/signals2.hpp>

namespace sdk::platform {
class devapi;
struct port_status_s;
}    // namespace sdk::platform

namespace rareva {

class Port {
public:
    using port_signal_t = boost::signals2::signal<void(sdk::platform::port_status_s *)>;

    // The port registered under port_no, or a new one registered there;
    // an existing port keeps its uplink id and oob flag.
    static Port *factory(uint32_t uplink_id, uint32_t port_no, bool oob);
    // Null is accepted; a port that is not registered is left alone.
    static void destroy(Port *port);
    static void destroy_all(void);

    static Port *GetPortByNo(uint32_t port_no);
    // The first out-of-band port by port number.
    static Port *GetOOBPort(void);
    // The first numbered port that is not out-of-band; only selector 0
    // matches.
    static Port *GetInbandPort(int selector);
    static std::vector<Port *> GetAllPorts(void);

    // Binds the port to the device API; a null API leaves it unbound.
    void Init(sdk::platform::devapi *dev_api);

    boost::signals2::connection SubscribeLinkEvent(const port_signal_t::slot_type &slot);
    boost::signals2::connection SubscribeXcvrEvent(const port_signal_t::slot_type &slot);
    void SignalLinkEvent(sdk::platform::port_status_s *status) { link_signal_(status); }
    void SignalXcvrEvent(sdk::platform::port_status_s *status) { xcvr_signal_(status); }

    uint32_t uplink_id(void) const { return uplink_id_; }
    uint32_t port_no(void) const { return port_no_; }
    bool oob(void) const { return oob_; }
    sdk::platform::devapi *dev_api(void) const { return dev_api_; }

private:
    Port(uint32_t uplink_id, uint32_t port_no, bool oob) :
        uplink_id_(uplink_id), port_no_(port_no), oob_(oob) {}
    ~Port();

    port_signal_t link_signal_;
    port_signal_t xcvr_signal_;
    uint32_t uplink_id_;
    uint32_t port_no_;
    bool oob_;
    sdk::platform::devapi *dev_api_ = nullptr;

    static std::map<uint32_t, Port *> ports;
};

}    // namespace rareva

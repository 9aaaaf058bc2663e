// The device manager's uplinks by port number: a physical port of the card
// or the out-of-band management port, with the link and transceiver
// signals its users subscribe to. Port 0 stands for "no physical port".
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <boost/signals2.hpp>

#include "sdk/platform/devapi/port_info.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::platform {
class devapi;
}    // namespace sdk::platform

namespace rareva {

// The one configuration field SetPortAttr changes.
enum port_attr_t : uint32_t {
    PORT_ATTR_STATE = 0,
    PORT_ATTR_SPEED = 1,
    PORT_ATTR_MTU = 2,
    PORT_ATTR_AN_ENABLE = 3,
    PORT_ATTR_FEC_TYPE = 4,
    PORT_ATTR_PAUSE_TYPE = 5,
    PORT_ATTR_LOOPBACK_MODE = 6,
    PORT_ATTR_STATS_RESET = 7,
};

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

    // Binds the port to the device API and creates its uplink there (port
    // 0 has none); a null API leaves it unbound.
    void Init(sdk::platform::devapi *dev_api);

    // Nothing is cached: every call reads the device API. Port 0 reports
    // the in-band port (the out-of-band one with use_oob) as up, or 1000
    // Mbit/s and up when there is none.
    sdk::sdk_ret_t GetPortInfo(sdk::platform::port_config_s *config,
                               sdk::platform::port_status_s *status, bool use_oob);
    sdk::sdk_ret_t SetPortConfig(sdk::platform::port_config_s *config);
    // Applies config's field attr over the port's current configuration;
    // a field equal to the current one applies nothing.
    sdk::sdk_ret_t SetPortAttr(sdk::platform::port_config_s *config, port_attr_t attr);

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

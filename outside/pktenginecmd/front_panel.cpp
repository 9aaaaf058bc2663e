#include "front_panel.hpp"

#include "linkmgr/port_signal.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace pktengine {

namespace {

// The Ethernet interface index of a front-panel port, as the agent makes
// it for the port's uplink: kind 1 in bits 28-31, slot 1 in bits 24-27,
// the port in bits 16-23.
constexpr uint32_t
fp_port_eth_ifindex (uint32_t port)
{
    return (1u << 28) | (1u << 24) | (port << 16);
}

}    // namespace

bool
front_panel_port (uint32_t port, front_panel_port_s *out, std::string *err)
{
    sdk::lib::catalog *catalog = sdk::lib::catalog::factory("", "");
    if (catalog == nullptr) {
        *err = "the board catalog cannot be read";
        return false;
    }
    const bool known = port >= 1 && port <= catalog->num_fp_ports;
    if (known) {
        const uint32_t ifindex = fp_port_eth_ifindex(port);
        out->logical_port = sdk::lib::catalog::ifindex_to_logical_port(ifindex);
        out->tm_port = catalog->ifindex_to_tm_port(ifindex);
    } else {
        *err = "no front-panel port " + std::to_string(port) + " (the board has " +
               std::to_string(catalog->num_fp_ports) + ")";
    }
    sdk::lib::catalog::destroy(catalog);
    return known;
}

bool
port_signal_set (uint32_t port, bool signal, std::string *err)
{
    if (!sdk::linkmgr::port_signal_write(port, signal)) {
        *err = "the port's signal cannot be written (no card image, or no word for the port)";
        return false;
    }
    return true;
}

}    // namespace pktengine

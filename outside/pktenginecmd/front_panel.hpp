// The front-panel ports of the board catalog as the packet engine names
// them: the logical port a frame arriving there comes from (as the agent
// keys the uplink's lif_mapping) and the traffic-manager port the tables
// send to it by.
#pragma once

#include <cstdint>
#include <string>

namespace pktengine {

struct front_panel_port_s {
    uint32_t logical_port;
    uint32_t tm_port;
};

// False, with the reason in err, when the catalog cannot be read or has no
// such port.
bool front_panel_port(uint32_t port, front_panel_port_s *out, std::string *err);

// Sets the port's signal (a cable with a peer) as the link manager sees it.
bool port_signal_set(uint32_t port, bool signal, std::string *err);

}    // namespace pktengine

// ports: every port's summary, through the lowest mapped port.
#include <bit>
#include <cstdio>

#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"
#include "pcieport/portmap.hpp"

namespace hostbusctl {

namespace {

void
ports_cmd (int, char *[])
{
    portmap_setup();
    // Bits at or above PCIEPORT_NPORTS are dropped, so the port picked below is in range.
    const uint32_t mask = portmap_portmask() & ((1u << PCIEPORT_NPORTS) - 1);
    if (mask == 0) {
        return;
    }
    // The lowest set bit is the port: mask 0b1100 gives 2. A zero mask would give 32, hence the
    // return above.
    const int port = std::countr_zero(mask);
    if (pcieport_open(port, 1) < 0) {
        fprintf(stderr, "pcieport_open %d failed\n", port);
        return;
    }
    pcieport_showports();
    pcieport_close(port);
}

}    // namespace

HOSTBUSCTL_COMMAND(ports, "display port summary",
                   "ports\n",
                   ports_cmd);

}    // namespace hostbusctl

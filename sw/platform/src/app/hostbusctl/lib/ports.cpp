// The port map from the board catalog, the default port and the port check.
#include <cstdio>
#include <cstdlib>

#include "hostbusctl/ports.hpp"
#include "pcieport/portmap.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace hostbusctl {

namespace {

// Keeps the shift in port_check defined: 1u << port is valid only up to port 31.
constexpr int PORT_LIMIT = 32;    // bits of the port mask

// Set only after every port was added, so a failed setup is tried again from portmap_init on the
// next call.
bool g_portmap_filled;

// Stops at the first port that the map refuses; those added before it stay in the map until the
// next portmap_init.
int
add_portspecs (const sdk::lib::catalog &catalog)
{
    for (uint32_t i = 0; i < catalog.num_pcie_portspecs; i++) {
        const sdk::lib::catalog_pcie_portspec_s &entry = catalog.pcie_portspecs[i];
        const pciemgr_port_spec_t host_port = {entry.host, entry.port, entry.gen, entry.width};
        if (portmap_addhost(&host_port) < 0) {
            pciesys_logerror("portmap_add i %d h%d p%d gen%dx%d failed\n", static_cast<int>(i),
                             host_port.host, host_port.port, host_port.gen, host_port.width);
            return -1;
        }
    }
    return 0;
}

}    // namespace

int
portmap_setup (void)
{
    if (g_portmap_filled) {
        return 0;
    }
    portmap_init();
    sdk::lib::catalog *catalog = sdk::lib::catalog::factory("", "");
    if (catalog == nullptr) {
        pciesys_logerror("no catalog!\n");
        return -1;
    }
    const int result = add_portspecs(*catalog);
    // Destroyed before the result is looked at, so that the failure path releases the catalog too.
    sdk::lib::catalog::destroy(catalog);
    if (result < 0) {
        return -1;
    }
    g_portmap_filled = true;
    return 0;
}

int
default_port (void)
{
    portmap_setup();
    const int port = portmap_pcieport(0);
    // A negative lookup falls back to port 0, so callers can use the result as an index.
    return port < 0 ? 0 : port;
}

void
port_check (int port)
{
    // The order matters: the map is filled before its mask is read, and the range is checked
    // before the shift.
    const bool mapped = portmap_setup() == 0 && port >= 0 && port < PORT_LIMIT &&
                        (portmap_portmask() & (1u << port)) != 0;
    if (!mapped) {
        fprintf(stderr, "%d: invalid port (portmask 0x%x)\n", port, portmap_portmask());
        exit(1);
    }
}

}    // namespace hostbusctl

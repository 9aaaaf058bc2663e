// The port map of the PCIe utility, filled from the board catalog once per
// process, and what the commands with a port option share.
#pragma once

namespace hostbusctl {

// Fills the port map from the catalog's PCIe host ports the first time it
// succeeds: 0, or -1 (logged) when there is no catalog or the map refuses
// one of its ports; the next call then tries again.
int portmap_setup(void);
// Host 0's port, or 0 when it has none.
int default_port(void);
// Ends the process with status 1, after "<port>: invalid port (portmask
// 0x..)" on standard error, unless the map is filled and maps the port.
void port_check(int port);

}    // namespace hostbusctl

// The check before a command reads a port's registers.
#pragma once

namespace hostbusctl {

// Whether the port's MAC answers; when not, says so on standard error.
bool port_accessible(int port);

}    // namespace hostbusctl

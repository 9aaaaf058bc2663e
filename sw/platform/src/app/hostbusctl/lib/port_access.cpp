/*
 * Wraps the port library's accessibility test so that a failing port is named on standard error.
 */
#include "port_access.hpp"

#include <cstdio>

#include "pcieport/pcieport.hpp"

namespace hostbusctl {

bool
port_accessible (int port)
{
    if (pcieport_is_accessible(port)) {
        return true;
    }
    fprintf(stderr, "port%d not accessible\n", port);
    return false;
}

}    // namespace hostbusctl

// portmap: each host with its port and the link the catalog gives it.
#include <cstdio>

#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/portmap.hpp"

namespace hostbusctl {

namespace {

void
show_host (int host, void *)
{
    const int port = portmap_pcieport(host);
    if (port < 0) {
        fprintf(stderr, "host%d bad port\n", host);
        return;
    }
    pciemgr_port_spec_t spec;
    if (portmap_getspec(port, &spec) < 0) {
        fprintf(stderr, "host%d no spec\n", host);
        return;
    }
    printf("host%d port%d gen%dx%d\n", host, port, spec.gen, spec.width);
}

void
portmap_cmd (int, char *[])
{
    portmap_setup();
    portmap_foreach_host(show_host, nullptr);
}

}    // namespace

HOSTBUSCTL_COMMAND(portmap, "port map to host ports",
                   "portmap\n",
                   portmap_cmd);

}    // namespace hostbusctl

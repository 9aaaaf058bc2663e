// port: one port's information.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"

namespace hostbusctl {

namespace {

void
port_cmd (int argc, char *argv[])
{
    int port = default_port();
    for (int c; (c = getopt(argc, argv, "p:")) != -1;) {
        // An unknown option or a -p without its argument comes back as '?', which ends the command
        // before any port is opened.
        if (c != 'p') {
            return;
        }
        port = arg_port(optarg);
    }
    // Showing is done between open and close; a failed open returns here with nothing to close.
    if (pcieport_open(port, 1) < 0) {
        fprintf(stderr, "pcieport_open failed\n");
        return;
    }
    pcieport_showport(port);
    pcieport_close(port);
}

}    // namespace

HOSTBUSCTL_COMMAND(port, "port information",
                   "port [-p <port>]\n"
                   "    -p <port>  poll port <port> (default port 0)\n",
                   port_cmd);

}    // namespace hostbusctl

// portstats: the port library's counters of a port, shown or cleared.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"

namespace hostbusctl {

namespace {

void
portstats_cmd (int argc, char *argv[])
{
    int port = default_port();
    int all = 0;
    bool clear = false;
    for (int c; (c = getopt(argc, argv, "acp:")) != -1;) {
        switch (c) {
        case 'a':
            all = 1;
            break;
        case 'c':
            clear = true;
            break;
        case 'p':
            port = arg_port(optarg);
            break;
        default:
            return;
        }
    }
    if (pcieport_open(port, 1) < 0) {
        fprintf(stderr, "pcieport_open %d failed\n", port);
        return;
    }
    if (clear) {
        pcieport_clearportstats(port, all);
    } else {
        pcieport_showportstats(port, all);
    }
    pcieport_close(port);
}

}    // namespace

HOSTBUSCTL_COMMAND(portstats, "port statistics",
                   "portstats [-ac][-p <port>]\n"
                   "    -a         show all stats, even if 0\n"
                   "    -c         clear all stats to 0\n"
                   "    -p <port>  poll port <port> (default port 0)\n",
                   portstats_cmd);

}    // namespace hostbusctl

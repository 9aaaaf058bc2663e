// stats: the device layer's counters of a port, shown or cleared.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"

namespace hostbusctl {

namespace {

void
stats_cmd (int argc, char *argv[])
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
    // Part of the batch reports: a card without the layer is said, not fatal.
    if (pciehdev_open(nullptr) < 0) {
        fprintf(stderr, "pciehdev_open failed\n");
        return;
    }
    if (clear) {
        pciehw_stats_clear(port, all);
    } else {
        pciehw_stats_show(port, all);
    }
    pciehdev_close();
}

}    // namespace

HOSTBUSCTL_COMMAND(stats, "show pcie stats",
                   "counters [-ac][-p <port>]\n"
                   "    -a         show all stats, even if 0\n"
                   "    -c         clear all stats to 0\n"
                   "    -p <port>  poll port <port> (default port 0)\n",
                   stats_cmd);

}    // namespace hostbusctl

// stats: the device layer's counters of a port, shown or cleared.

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
    stats_options_s opts;
    if (!stats_options(argc, argv, &opts)) {
        return;
    }
    const int port = opts.port;
    // Within the batch reports a card without the layer is said, not fatal.
    if (pciehdev_open(nullptr) < 0) {
        fprintf(stderr, "pciehdev_open failed\n");
        return;
    }
    if (opts.clear) {
        pciehw_stats_clear(port, opts.all);
    } else {
        pciehw_stats_show(port, opts.all);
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

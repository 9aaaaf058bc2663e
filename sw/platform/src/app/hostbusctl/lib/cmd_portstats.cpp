// portstats: the port library's counters of a port, shown or cleared.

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
    stats_options_s opts;
    // On false the options are not used and no port has been opened, so there is nothing to undo.
    if (!stats_options(argc, argv, &opts)) {
        return;
    }
    const int port = opts.port;
    if (pcieport_open(port, 1) < 0) {
        fprintf(stderr, "pcieport_open %d failed\n", port);
        return;
    }
    // One run either clears or shows; with -c nothing is displayed. The -a choice is passed on in
    // both cases.
    if (opts.clear) {
        pcieport_clearportstats(port, opts.all);
    } else {
        pcieport_showportstats(port, opts.all);
    }
    // Both branches come through here, so the port opened above is closed again.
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

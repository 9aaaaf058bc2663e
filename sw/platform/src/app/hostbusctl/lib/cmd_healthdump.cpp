// healthdump: a port's link health, as the series of commands below run
// in this process.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"

namespace hostbusctl {

namespace {

// Each line is a format for the port number. Two have no %d and so ignore the argument, which
// printf-style functions allow. A new line must fit the 80-byte buffer below once the port is
// filled in, or it is cut short.
constexpr const char *k_lines[] = {
    "hostbusctl counters",
    "hostbusctl port -p %d",
    "hostbusctl portstats -p %d",
    "hostbusctl stats -p %d",
    "hostbusctl portaer -p %d",
    "hostbusctl portcfg -p %d -xxxx",
    "hostbusctl healthdetails -p %d",
    "hostbusctl serdesfw",    // the default port's lanes
};

void
healthdump_cmd (int argc, char *argv[])
{
    int port = default_port();
    for (int c; (c = getopt(argc, argv, "p:")) != -1;) {
        if (c != 'p') {
            return;
        }
        port = arg_port(optarg);
    }
    for (const char *format : k_lines) {
        char line[80];
        snprintf(line, sizeof(line), format, port);
        printf("================\n%s\n----------------\n", line);
        // Flushed before the command runs, so the heading is already out if that command ends the
        // process, as arg_port or devlayer_open can.
        fflush(stdout);
        cmd_run(line);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(healthdump, "pcie link health dump",
                   "healthdump [-p <port>\n"
                   "    -p <port>  show port <port> (default port 0)\n",
                   healthdump_cmd);

}    // namespace hostbusctl

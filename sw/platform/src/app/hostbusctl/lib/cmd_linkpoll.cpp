// linkpoll: a line for each change of a port's link state.
#include <getopt.h>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "link_poll.hpp"

namespace hostbusctl {

namespace {

void
linkpoll_cmd (int argc, char *argv[])
{
    // Options that are not given keep the values link_poll_options starts with; only the port is
    // set here, because its default comes from default_port().
    link_poll_options opts;
    opts.port = default_port();
    for (int c; (c = getopt(argc, argv, "afp:t:L:T:U:")) != -1;) {
        switch (c) {
        case 'a':
            opts.all_changes = true;
            break;
        case 'f':
            opts.fifos = true;
            break;
        case 'p':
            opts.port = arg_port(optarg);
            break;
        case 't':
            // The numeric options go through arg_number, so they also take hexadecimal: "-t 0x10"
            // pauses for 16 microseconds.
            opts.poll_pause_us = arg_number(optarg);
            break;
        case 'L':
            opts.max_lines = arg_number(optarg);
            break;
        case 'T':
            opts.runtime_s = arg_number(optarg);
            break;
        case 'U':
            // Kept apart from the -T limit, since this time counts from reaching L0 and not from
            // the start; both can be given in one call.
            opts.l0_runtime_s = arg_number(optarg);
            break;
        default:
            // An unknown option returns before link_poll is called, so no polling starts on a
            // partly understood command line.
            return;
        }
    }
    // The polling gets its input and output through this object, which lives on the stack until
    // link_poll returns.
    link_poll_io io;
    link_poll(opts, io);
}

}    // namespace

HOSTBUSCTL_COMMAND(linkpoll, "poll pcie link state",
                   "linkpoll [-af][-p <port>][-t <polltm>]\n"
                   "            [-L <linecnt>][-T <runtime>][-U <runtime>]\n"
                   "\n"
                   "    -a             show all state changes (default ignores small changes)\n"
                   "    -f             include rd/wr fifos (default off)\n"
                   "    -p <port>      poll port <port> (default port 0)\n"
                   "    -t <polltm>    <polltm> microseconds between poll events (default 0)\n"
                   "    -L <linecnt>   generate max <linecnt> lines of output, then exit\n"
                   "    -T <runtime>   run for <runtime> seconds, then exit\n"
                   "    -U <runtime>   run for <runtime> seconds after reaching L0, then exit\n",
                   linkpoll_cmd);

}    // namespace hostbusctl

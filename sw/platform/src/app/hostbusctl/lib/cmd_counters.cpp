// counters: the chip's PCIe counters, global then per mapped port.
#include <getopt.h>

#include "counters_table.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/portmap.hpp"

namespace hostbusctl {

namespace {

void
counters_cmd (int argc, char *argv[])
{
    // A set of bits, so -a and -c can be given together; an unknown option returns before any
    // counter is touched.
    unsigned mode = 0;
    for (int c; (c = getopt(argc, argv, "ac")) != -1;) {
        if (c == 'a') {
            mode |= COUNTERS_ALL;
        } else if (c == 'c') {
            mode |= COUNTERS_CLEAR;
        } else {
            return;
        }
    }
    counters_global(mode);
    portmap_setup();
    // The lambda captures nothing so that it can serve as a plain callback; the mode reaches it
    // through the void pointer instead, and each port gets the same bits as the global counters.
    portmap_foreach_port(
        [](int port, void *arg) { counters_port(port, *static_cast<unsigned *>(arg)); }, &mode);
}

}    // namespace

HOSTBUSCTL_COMMAND(counters, "show pcie counters",
                   "counters [-ac]\n"
                   "    -a         show all counters, even if 0\n"
                   "    -c         clear all counters to 0\n",
                   counters_cmd);

}    // namespace hostbusctl

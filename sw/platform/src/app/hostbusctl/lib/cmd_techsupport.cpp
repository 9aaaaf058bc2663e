// techsupport: the PCIe side of the card in one report, each section a
// command run in this process.
#include <cstdio>
#include <iterator>

#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

constexpr const char *k_lines[] = {
    "hostbusctl port",     "hostbusctl portstats",    "hostbusctl stats",
    "hostbusctl counters", "hostbusctl dev",          "hostbusctl devintr",
    "hostbusctl bar",      "hostbusctl pmt",          "hostbusctl pmt -l",
    "hostbusctl spmt",     "hostbusctl prt",          "hostbusctl hdrt",
    "hostbusctl dberr",    "hostbusctl cfg -xxxx",    "hostbusctl vpd",
    "hostbusctl portaer",  "hostbusctl portcfg -xxxx", "hostbusctl serdesfw",
    "hostbusctl healthdetails",
};
static_assert(std::size(k_lines) == 19);

void
techsupport_cmd (int, char *[])
{
    for (const char *line : k_lines) {
        printf("================\n%s\n----------------\n", line);
        fflush(stdout);
        cmd_run(line);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(techsupport, "collect pcie techsupport",
                   "techsupport\n",
                   techsupport_cmd);

}    // namespace hostbusctl

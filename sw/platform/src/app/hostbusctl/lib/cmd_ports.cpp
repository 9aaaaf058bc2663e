// ports: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(ports, "display port summary",
                   "ports\n",
                   hostbusctl::cmd_not_built);

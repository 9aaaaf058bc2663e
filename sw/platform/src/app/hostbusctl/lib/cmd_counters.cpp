// counters: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(counters, "show pcie counters",
                   "counters [-ac]\n"
                   "    -a         show all counters, even if 0\n"
                   "    -c         clear all counters to 0\n",
                   hostbusctl::cmd_not_built);

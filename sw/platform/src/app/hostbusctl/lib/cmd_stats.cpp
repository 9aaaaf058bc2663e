// stats: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(stats, "show pcie stats",
                   "counters [-ac][-p <port>]\n"
                   "    -a         show all stats, even if 0\n"
                   "    -c         clear all stats to 0\n"
                   "    -p <port>  poll port <port> (default port 0)\n",
                   hostbusctl::cmd_not_built);

// healthdetails: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(healthdetails, "pcie link health details",
                   "healthdetails [-p <port>\n"
                   "    -p <port>  show port <port> (default port 0)\n",
                   hostbusctl::cmd_not_built);

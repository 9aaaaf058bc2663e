// port: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(port, "port information",
                   "port [-p <port>]\n"
                   "    -p <port>  poll port <port> (default port 0)\n",
                   hostbusctl::cmd_not_built);

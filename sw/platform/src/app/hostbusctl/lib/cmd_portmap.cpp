// portmap: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(portmap, "port map to host ports",
                   "portmap\n",
                   hostbusctl::cmd_not_built);

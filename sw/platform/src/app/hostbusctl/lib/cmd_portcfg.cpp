// portcfg: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(portcfg, "port hw bridge cfg space",
                   "portcfg [-px]\n"
                   "    -p <port>  show port <port> (default port 0)\n"
                   "    -x         like lspci -x show more cfgspace (default -x)\n",
                   hostbusctl::cmd_not_built);

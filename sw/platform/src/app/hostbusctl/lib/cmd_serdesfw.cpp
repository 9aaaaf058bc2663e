// serdesfw: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(serdesfw, "pcie serdes fw version info",
                   "serdesfw [-l <lanemask>][-p <port>]\n"
                   "    -l <lanemask>      use lanemask (default port lanemask)\n"
                   "    -p <port>          use port (default port)",
                   hostbusctl::cmd_not_built);

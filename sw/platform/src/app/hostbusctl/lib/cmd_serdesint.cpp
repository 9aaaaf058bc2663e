// serdesint: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(serdesint, "pcie serdes send interrupt",
                   "serdesint [-t][-l <lanemask>] -c <code> -d <data> [-p <port>]\n"
                   "    -c <code>          int code\n"
                   "    -d <data>          int data\n"
                   "    -l <lanemask>      use lanemask (default port lanemask)\n"
                   "    -p <port>          use port (default port)\n"
                   "    -t                 display elapsed time taken for interrupt\n",
                   hostbusctl::cmd_not_built);

// hdrt: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(hdrt, "hdrt details",
                   "hdrt\n",
                   hostbusctl::cmd_not_built);

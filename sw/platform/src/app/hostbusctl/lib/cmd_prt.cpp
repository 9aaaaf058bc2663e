// prt: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(prt, "pcie resource table entries",
                   "prt [-r]\n"
                   "    -r         raw format\n",
                   hostbusctl::cmd_not_built);

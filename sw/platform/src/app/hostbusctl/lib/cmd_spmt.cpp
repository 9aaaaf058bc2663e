// spmt: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(spmt, "shadow pcie match table entries",
                   "spmt\n",
                   hostbusctl::cmd_not_built);

// techsupport: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(techsupport, "collect pcie techsupport",
                   "techsupport\n",
                   hostbusctl::cmd_not_built);

// devintr: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(devintr, "device interrupt state",
                   "devintr [-d <dev>]\n"
                   "    -d <dev>   display intrs for <dev> (default all devices)\n",
                   hostbusctl::cmd_not_built);

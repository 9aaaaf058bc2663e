// vpd: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(vpd, "device vpd data",
                   "vpd [-d <dev>]\n"
                   "    -d <dev>   display vpd data for <dev> (default all devices)\n",
                   hostbusctl::cmd_not_built);

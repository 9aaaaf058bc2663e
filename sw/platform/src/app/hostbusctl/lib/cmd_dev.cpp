// dev: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(dev, "provisioned pcie device info",
                   "dev [-a]\n"
                   "    -a         all devices, including virtual bridges\n"
                   "    -d <dev>   detailed device info for <dev>\n"
                   "    -D vid:did bus number for vendorid:deviceid\n",
                   hostbusctl::cmd_not_built);

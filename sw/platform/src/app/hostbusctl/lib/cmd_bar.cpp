// bar: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(bar, "device bar details",
                   "bar [-v][-d <dev>][-b <idx>]\n"
                   "    -d <dev>   display bars for <dev> (default all devices)\n"
                   "    -b <idx>   display bar <idx> (default all bars)\n"
                   "    -v         verbose output\n",
                   hostbusctl::cmd_not_built);

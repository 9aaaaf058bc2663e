// sbus_rw: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(sbus_rw, "sbus register read/write",
                   "sbus_rw -a <addr> -r <register> [<data>]\n"
                   "    -a <addr>          receiver address\n"
                   "    -r <register>      register address\n"
                   "    <data>             data to write (else read)\n",
                   hostbusctl::cmd_not_built);

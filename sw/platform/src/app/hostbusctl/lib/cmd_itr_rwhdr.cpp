// itr_rwhdr: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(itr_rwhdr, "show itr_rd/wrhdr_entry[]",
                   "itr_rwhdr [-rwR]\n"
                   "    -r         idr_rdhdr only (default both)\n"
                   "    -w         idr_wrhdr only (default both)\n"
                   "    -R         raw format\n",
                   hostbusctl::cmd_not_built);

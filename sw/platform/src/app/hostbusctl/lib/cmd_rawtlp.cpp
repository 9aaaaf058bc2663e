// rawtlp: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(rawtlp, "send raw tlp",
                   "rawtlp memrd|memcat|memwr|raw ...\n"
                   "    memrd  [options]   issue memory read transaction\n"
                   "    memcat [options]   memory read to stdout for hexdump\n"
                   "    memwr  [options]   issue memory write transaction\n"
                   "    raw    [options]   issue raw transaction\n",
                   hostbusctl::cmd_not_built);

// aximst: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(aximst, "show aximst host transaction ring in LRU order",
                   "aximst [-firt][-p port][entry]\n"
                   "    -f         follow and wait for more entries to arrive\n"
                   "    -i         show indirect entry info (default)\n"
                   "    -r         display entries in raw format\n"
                   "    -t         show tlp info (default)\n"
                   "    -p <port>  show ring for pcie port <port>\n"
                   "    <entry>    show ring entry number <entry> [0-15]\n",
                   hostbusctl::cmd_not_built);

// linkpoll: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(linkpoll, "poll pcie link state",
                   "linkpoll [-af][-p <port>][-t <polltm>]\n"
                   "            [-L <linecnt>][-T <runtime>][-U <runtime>]\n"
                   "\n"
                   "    -a             show all state changes (default ignores small changes)\n"
                   "    -f             include rd/wr fifos (default off)\n"
                   "    -p <port>      poll port <port> (default port 0)\n"
                   "    -t <polltm>    <polltm> microseconds between poll events (default 0)\n"
                   "    -L <linecnt>   generate max <linecnt> lines of output, then exit\n"
                   "    -T <runtime>   run for <runtime> seconds, then exit\n"
                   "    -U <runtime>   run for <runtime> seconds after reaching L0, then exit\n",
                   hostbusctl::cmd_not_built);

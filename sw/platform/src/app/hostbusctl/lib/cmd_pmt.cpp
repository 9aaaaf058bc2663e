// pmt: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(pmt, "pcie match table tcam entries",
                   "pmt [-bcir] [<pmti>]\n"
                   "    -b         include bar PMT entries\n"
                   "    -c         include cfg PMT entries\n"
                   "    -i         interactive edit PMT entry\n"
                   "    -r         raw format\n"
                   "    <pmti>     display entry details for index <pmti>\n",
                   hostbusctl::cmd_not_built);

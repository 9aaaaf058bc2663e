// cfg: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(cfg, "device cfg details",
                   "cfg [-d <dev>][-cmrx]\n"
                   "    -d <dev>   display cfgspace for <dev> (default all devices)\n"
                   "    -c         display current cfgspace (default)\n"
                   "    -m         display cfgspace write-mask\n"
                   "    -r         display cfgspace reset values\n"
                   "    -x         like lspci -x show more cfgspace (default -x)\n",
                   hostbusctl::cmd_not_built);

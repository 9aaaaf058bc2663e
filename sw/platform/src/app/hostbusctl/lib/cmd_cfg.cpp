// cfg: the device layer's view of the device configuration spaces.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

// The options are not parsed here: argc and argv reach the show routine unchanged, while
// devlayer_show opens the device layer before the call and closes it after. The option letters
// therefore need no handling in this function.
void
cfg_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_cfg_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(cfg, "device cfg details",
                   "cfg [-d <dev>][-cmrx]\n"
                   "    -d <dev>   display cfgspace for <dev> (default all devices)\n"
                   "    -c         display current cfgspace (default)\n"
                   "    -m         display cfgspace write-mask\n"
                   "    -r         display cfgspace reset values\n"
                   "    -x         like lspci -x show more cfgspace (default -x)\n",
                   cfg_cmd);

}    // namespace hostbusctl

// devintr: the device layer's view of the device interrupt state.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
devintr_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_devintr_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(devintr, "device interrupt state",
                   "devintr [-d <dev>]\n"
                   "    -d <dev>   display intrs for <dev> (default all devices)\n",
                   devintr_cmd);

}    // namespace hostbusctl

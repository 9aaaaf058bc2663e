// vpd: the device layer's view of the functions' VPD.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
vpd_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_vpd_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(vpd, "device vpd data",
                   "vpd [-d <dev>]\n"
                   "    -d <dev>   display vpd data for <dev> (default all devices)\n",
                   vpd_cmd);

}    // namespace hostbusctl

// hdrt: the device layer's view of the doorbell header table.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
hdrt_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_hdrt_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(hdrt, "hdrt details",
                   "hdrt\n",
                   hdrt_cmd);

}    // namespace hostbusctl

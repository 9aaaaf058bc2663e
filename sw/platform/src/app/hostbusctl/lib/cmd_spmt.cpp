// spmt: the device layer's view of the shadow match table.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
spmt_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_spmt_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(spmt, "shadow pcie match table entries",
                   "spmt\n",
                   spmt_cmd);

}    // namespace hostbusctl

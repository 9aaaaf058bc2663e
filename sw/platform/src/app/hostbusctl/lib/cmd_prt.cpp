// prt: the device layer's view of the resource tables.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
prt_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_prt_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(prt, "pcie resource table entries",
                   "prt [-r]\n"
                   "    -r         raw format\n",
                   prt_cmd);

}    // namespace hostbusctl

// bar: the device layer's view of the device bars.
#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
bar_cmd (int argc, char *argv[])
{
    devlayer_show(pciehw_bar_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(bar, "device bar details",
                   "bar [-v][-d <dev>][-b <idx>]\n"
                   "    -d <dev>   display bars for <dev> (default all devices)\n"
                   "    -b <idx>   display bar <idx> (default all bars)\n"
                   "    -v         verbose output\n",
                   bar_cmd);

}    // namespace hostbusctl

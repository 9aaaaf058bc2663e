// dev: the provisioned functions, or with -D vendorid:deviceid the host
// bus number of that function on the port.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/pcieport.hpp"

namespace hostbusctl {

namespace {

// Prints the function's host bus, if the port is set up and has it.
void
print_host_bus (int port, unsigned vendorid, unsigned deviceid)
{
    pcieport_info_t *info = pcieport_info_get_or_map(1);
    if (info == nullptr || port < 0 || port >= PCIEPORT_NPORTS || !info->pcieport[port].config) {
        return;
    }
    const pciehwdev_t *dev = pciehwdev_get_by_id(port, static_cast<uint16_t>(vendorid),
                                                 static_cast<uint16_t>(deviceid));
    if (dev) {
        printf("%d\n", (pciehwdev_get_hostbdf(dev) >> 8) & 0xFF);
    }
}

void
dev_cmd (int argc, char *argv[])
{
    int port = default_port();
    unsigned vendorid = 0, deviceid = 0;
    for (int c; (c = getopt(argc, argv, "ad:D:p:")) != -1;) {
        if (c == 'p') {
            port = arg_port(optarg);
        } else if (c == 'D' && sscanf(optarg, "%x:%x", &vendorid, &deviceid) != 2) {
            fprintf(stderr, "%s: invalid dev spec\n", optarg);
            exit(1);
        }
    }
    devlayer_open();
    if (vendorid && deviceid) {
        print_host_bus(port, vendorid, deviceid);
        pciehdev_close();
        exit(0);
    }
    pciehw_dev_show(argc, argv);
    pciehdev_close();
}

}    // namespace

HOSTBUSCTL_COMMAND(dev, "provisioned pcie device info",
                   "dev [-a]\n"
                   "    -a         all devices, including virtual bridges\n"
                   "    -d <dev>   detailed device info for <dev>\n"
                   "    -D vid:did bus number for vendorid:deviceid\n",
                   dev_cmd);

}    // namespace hostbusctl

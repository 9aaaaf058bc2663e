// portcfg: a port's hardware bridge configuration space in the layout of
// "lspci -x": 64 bytes, 256 with -xxx, all 4096 with -xxxx.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "odds/text.hpp"
#include "pcieport/portcfg.hpp"
#include "port_access.hpp"

namespace hostbusctl {

namespace {

constexpr int BLOCK = 16;
constexpr int DUMP_TEXT = 80;

// How far the dump reaches for that many -x.
int
dump_size (int xcount)
{
    return xcount >= 4 ? 4096 : xcount == 3 ? 256 : 64;
}

void
portcfg_cmd (int argc, char *argv[])
{
    int port = default_port();
    int xcount = 0;
    for (int c; (c = getopt(argc, argv, "p:x")) != -1;) {
        if (c == 'p') {
            port = arg_port(optarg);
        } else if (c == 'x') {
            xcount++;
        } else {
            return;
        }
    }
    if (!port_accessible(port)) {
        return;
    }
    uint8_t bus = 0;
    portcfg_read_bus(port, &bus, nullptr, nullptr);
    printf("%02x:%02x.%d hwbridge\n", bus, 0, 0);
    for (int offset = 0; offset < dump_size(xcount); offset += BLOCK) {
        uint8_t block[BLOCK];
        char text[DUMP_TEXT];
        portcfg_read(port, static_cast<uint16_t>(offset), block, sizeof(block));
        printf("%02x: %s\n", offset, hex_format(text, sizeof(text), block, sizeof(block)));
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(portcfg, "port hw bridge cfg space",
                   "portcfg [-px]\n"
                   "    -p <port>  show port <port> (default port 0)\n"
                   "    -x         like lspci -x show more cfgspace (default -x)\n",
                   portcfg_cmd);

}    // namespace hostbusctl

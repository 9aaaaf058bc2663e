// For the NC-SI round-trip benchmark: sends back every frame of the local
// experimental EtherType that comes in on the interface.
#include <cstdio>

#include "sidebandd/testnet/raw_port.hpp"

int
main (int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: raw_echo <interface>\n");
        return 2;
    }
    sidebandd::testnet::raw_port port(argv[1], 0x88B5);
    if (!port.ok()) {
        fprintf(stderr, "raw_echo: no raw socket on %s\n", argv[1]);
        return 1;
    }
    for (;;) {
        if (auto frame = port.recv_frame(-1)) {
            port.send_frame(*frame);
        }
    }
}

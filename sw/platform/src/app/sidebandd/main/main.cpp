// The sideband daemon: NC-SI from the management controller over raw
// Ethernet or MCTP, its changes to the device side by IPC, and a local
// command socket.
#include "sidebandd/startup.hpp"

int
main (int argc, char **argv)
{
    return sidebandd::run(argc, argv);
}

// pciemgr: the utility's conversation with the running PCIe manager, its
// events (monitor) and the ports' power mode (powermode).
#include <ev.h>

#include <cstdio>
#include <cstring>

#include "hostbusctl/cmd.hpp"
#include "loophelpers/evutil.hpp"
#include "pcieevhandler.hpp"

namespace hostbusctl {

namespace {

constexpr const char *CLIENT_NAME = "hostbusctl";

void
monitor (void)
{
    // The events are a live stream, read as they come even through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Declared before the client that is given it, so it is destroyed after the client.
    pcieevhandler handler;
    // The client is given the default loop, and evutil_run below runs that same loop:
    // ev_default_loop returns the one default loop on each call. A different loop there would
    // leave the client's events unserved.
    pciemgr client(CLIENT_NAME, handler, ev_default_loop(0));
    printf("Monitoring pcie events, ^C to exit...\n");
    evutil_run(ev_default_loop(0));
}

void
powermode (int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "Usage: %s low|full\n", argv[0]);
        return;
    }
    // Set on both accepted words, 0 for low and 1 for full; any other word returns before a client
    // is created, so the manager is not contacted.
    int mode;
    if (strcmp(argv[1], "low") == 0) {
        mode = 0;
    } else if (strcmp(argv[1], "full") == 0) {
        mode = 1;
    } else {
        fprintf(stderr, "Invalid power mode: %s\n", argv[1]);
        return;
    }
    pciemgr client(CLIENT_NAME);
    if (client.powermode(mode) < 0) {
        fprintf(stderr, "powermode(%d) failed\n", mode);
    }
}

void
pciemgr_cmd (int argc, char *argv[])
{
    if (argc >= 2 && strcmp(argv[1], "monitor") == 0) {
        monitor();
        return;
    }
    if (argc >= 2 && strcmp(argv[1], "powermode") == 0) {
        // Drops the leading word, so for "pciemgr powermode low" the function sees "powermode" as
        // argv[0] and "low" as argv[1].
        powermode(argc - 1, argv + 1);
        return;
    }
    fprintf(stderr,
            "Usage: %s monitor|powermode ...\n"
            "    monitor   [options]        monitor events from hostbusd\n"
            "    powermode [options]        send powermode event to hostbusd\n",
            argv[0]);
}

}    // namespace

HOSTBUSCTL_COMMAND(pciemgr, "pciemgr interface",
                   "pciemgr monitor|powermode ...\n"
                   "    monitor            monitor events from hostbusd\n"
                   "    powermode low|full send powermode event to hostbusd\n",
                   pciemgr_cmd);

}    // namespace hostbusctl

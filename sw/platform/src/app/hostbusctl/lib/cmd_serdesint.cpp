// serdesint: a SerDes core interrupt to the lanes of a mask, and each
// lane's answer.
#include <getopt.h>

#include <cstdio>
#include <ctime>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pciesvc/pciesd.hpp"
#include "sbus_lock.hpp"

namespace hostbusctl {

namespace {

constexpr int LANES = 16;

uint64_t
monotonic_us (void)
{
    // The monotonic clock does not jump when the time of day is set, so a difference of two
    // readings is a true duration. Nanoseconds are cut to whole microseconds: 2 s and 5000999 ns
    // give 2005000.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

void
serdesint_cmd (int argc, char *argv[])
{
    sbus_lock_init();
    int port = default_port();
    uint16_t lanemask = default_lanemask();
    uint16_t code = 0, data = 0;
    // Code and data are both required, yet 0 is a valid value for either, so their presence is
    // tracked apart from the values.
    bool have_code = false, have_data = false, timed = false;
    for (int c; (c = getopt(argc, argv, "c:d:l:p:t")) != -1;) {
        switch (c) {
        case 'c':
            code = static_cast<uint16_t>(arg_number(optarg));
            have_code = true;
            break;
        case 'd':
            data = static_cast<uint16_t>(arg_number(optarg));
            have_data = true;
            break;
        case 'l':
            lanemask = static_cast<uint16_t>(arg_number(optarg));
            break;
        case 'p':
            port = arg_port(optarg);
            break;
        case 't':
            timed = true;
            break;
        default:
            fprintf(stderr, "Usage: %s [-t][-l <lanemask>] -c <code> -d <data> [-p <port>]\n",
                    argv[0]);
            return;
        }
    }
    if (!have_code || !have_data) {
        fprintf(stderr, "Usage: %s [-t][-l <lanemask>] -c <code> -d <data>\n", argv[0]);
        return;
    }
    // Indexed by lane number, not by position within the mask: with lanemask 0x0030 the answers
    // are looked up in results[4] and results[5]. An entry that the call leaves alone prints as
    // 0x0000.
    uint16_t results[LANES] = {};
    sbus_lock();
    // Both clock readings are taken with the lock held, so the time covers the interrupt call for
    // the whole mask but neither the wait for the lock nor the printing.
    const uint64_t start = monotonic_us();
    pciesd_core_interrupt(port, lanemask, code, data, results);
    const uint64_t end = monotonic_us();
    sbus_unlock();
    for (int lane = 0; lane < LANES; lane++) {
        if (lanemask & (1u << lane)) {
            printf("lane%-2d 0x%04x\n", lane, results[lane]);
        }
    }
    if (timed) {
        // Microseconds become seconds with six decimals, so 1500 prints as 0.001500.
        printf("elapsed time: %.6lf seconds\n", double(end - start) / 1000000.0);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(serdesint, "pcie serdes send interrupt",
                   "serdesint [-t][-l <lanemask>] -c <code> -d <data> [-p <port>]\n"
                   "    -c <code>          int code\n"
                   "    -d <data>          int data\n"
                   "    -l <lanemask>      use lanemask (default port lanemask)\n"
                   "    -p <port>          use port (default port)\n"
                   "    -t                 display elapsed time taken for interrupt\n",
                   serdesint_cmd);

}    // namespace hostbusctl

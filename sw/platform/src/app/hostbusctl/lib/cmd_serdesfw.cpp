// serdesfw: the SerDes firmware revision, build and engineering release of
// a port's lanes; lanes whose core is not ready get no interrupt.
#include <getopt.h>

#include <cstdio>
#include <iterator>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pciesvc/pciesd.hpp"
#include "sbus_lock.hpp"

namespace hostbusctl {

namespace {

constexpr int LANES = 16;

// The core interrupts that read the firmware's three words.
struct fw_query {
    uint16_t code;
    uint16_t data;
};
// The order here fixes the order of the printed words: query q fills row q of results, and the
// rows become the first, second and third column.
constexpr fw_query k_queries[] = {{0, 0}, {0x3F, 0}, {0, 1}};
constexpr int QUERIES = static_cast<int>(std::size(k_queries));

void
serdesfw_cmd (int argc, char *argv[])
{
    sbus_lock_init();
    int port = default_port();
    uint16_t lanemask = default_lanemask();
    for (int c; (c = getopt(argc, argv, "l:p:")) != -1;) {
        if (c == 'l') {
            lanemask = static_cast<uint16_t>(arg_number(optarg));
        } else if (c == 'p') {
            port = arg_port(optarg);
        } else {
            printf("Usage: %s [-l <lanemask>] [-p <port>]\n", argv[0]);
            return;
        }
    }
    uint16_t results[QUERIES][LANES] = {};
    // One hold of the lock covers the readiness check and all three queries, so other users of the
    // lock cannot get in between them.
    sbus_lock();
    const uint16_t ready = pciesd_lanes_ready(port, lanemask);
    for (int q = 0; q < QUERIES; q++) {
        // Only the ready lanes are passed. results[q] is a row of 16 entries, indexed by lane
        // number.
        pciesd_core_interrupt(port, ready, k_queries[q].code, k_queries[q].data, results[q]);
    }
    sbus_unlock();
    for (int lane = 0; lane < LANES; lane++) {
        // With lanemask 0x0007 and ready 0x0005, lanes 0 and 2 print their words, lane 1 prints
        // "not ready" and the others print nothing.
        if (!(lanemask & (1u << lane))) {
            continue;
        }
        if (!(ready & (1u << lane))) {
            printf("lane%-2d %s\n", lane, "not ready");
            continue;
        }
        // Three 4-digit words, two spaces and the terminator need 15 bytes.
        char words[16];
        snprintf(words, sizeof(words), "%04x %04x %04x", results[0][lane], results[1][lane],
                 results[2][lane]);
        printf("lane%-2d %s\n", lane, words);
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(serdesfw, "pcie serdes fw version info",
                   "serdesfw [-l <lanemask>][-p <port>]\n"
                   "    -l <lanemask>      use lanemask (default port lanemask)\n"
                   "    -p <port>          use port (default port)",
                   serdesfw_cmd);

}    // namespace hostbusctl

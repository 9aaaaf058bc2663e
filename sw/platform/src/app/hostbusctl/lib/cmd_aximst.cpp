// aximst: a port's ring of its last 16 host memory transactions, oldest
// first, or one entry; follow mode shows each new entry as it arrives
// until SIGINT or SIGTERM.
#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>

#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace hostbusctl {

namespace {

constexpr int RING_ENTRIES = PCIEHW_AXIMST_ENTRIES;
constexpr int SHOW_TLP = 1 << 0;
constexpr int SHOW_INDIRECT = 1 << 1;
constexpr int SHOW_RAW = 1 << 2;
constexpr int SHOW_ELAPSED = 1 << 3;

// The ring position of a port, from 0 to RING_ENTRIES - 1. The ports' registers lie 4 bytes apart;
// bit 0 is shifted out and the mask drops the bits above the index, which needs a power of two as
// ring size. With 16 entries a register value of 0x2B gives 0x15, then 5.
int
ring_index (int port)
{
    return (sdk::lib::pal_reg_rd32(PCIEHW_AXIMST_POS_REG + 4ull * port) >> 1) & (RING_ENTRIES - 1);
}

uint64_t
monotonic_us (void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

void
show_entry (int port, int entry, int flags, uint64_t elapsed_us)
{
    printf("---------------- port %d entry %d ----------------\n", port, entry);
    pciehw_aximst_show(port, entry, flags, elapsed_us);
}

// Only async-signal-safe calls: every line shown is already flushed.
void
stop_following (int)
{
    _exit(0);
}

// Shows one entry per pass until next has caught up with the ring position. If next is 14 and the
// position moves to 1, entries 14, 15 and 0 are shown, then the loop waits again. The wait polls
// the register without sleeping.
[[noreturn]] void
follow (int port, int next, int flags)
{
    signal(SIGINT, stop_following);
    signal(SIGTERM, stop_following);
    flags |= SHOW_ELAPSED;
    uint64_t prev = monotonic_us();
    for (;;) {
        if (ring_index(port) == next) {
            continue;
        }
        const uint64_t now = monotonic_us();
        // The time passed on is the gap since the previous entry was noticed, or since following
        // began for the first one.
        show_entry(port, next, flags, now - prev);
        // stop_following leaves through _exit, which does not write out stdio buffers, so each
        // entry is flushed here.
        fflush(stdout);
        next = (next + 1) % RING_ENTRIES;
        prev = now;
    }
}

void
aximst_cmd (int argc, char *argv[])
{
    int port = default_port();
    int flags = 0;
    bool follow_only = false, list_then_follow = false;
    for (int c; (c = getopt(argc, argv, "Ffip:rt")) != -1;) {
        switch (c) {
        case 'F':
            list_then_follow = true;
            break;
        case 'f':
            follow_only = true;
            break;
        case 'i':
            flags |= SHOW_INDIRECT;
            break;
        case 'p':
            port = arg_port(optarg);
            break;
        case 'r':
            flags |= SHOW_RAW;
            break;
        case 't':
            flags |= SHOW_TLP;
            break;
        default:
            printf("Usage: %s [-irt][-p port][entry]\n", argv[0]);
            return;
        }
    }
    if (flags == 0) {
        flags = SHOW_TLP | SHOW_INDIRECT;
    }
    devlayer_open();
    if (optind < argc) {
        // The mask wraps the number into the ring, so 17 shows entry 1 and no index lies outside
        // it.
        const int entry = static_cast<int>(arg_number(argv[optind]) & (RING_ENTRIES - 1));
        show_entry(port, entry, flags, 0);
        pciehdev_close();
        return;
    }
    // The position names the oldest slot, so a listing from 5 runs 5 to 15, then 0 to 4. follow()
    // gets this same value, so a position that differs after the listing is noticed at once.
    const int first = ring_index(port);
    if (!follow_only) {
        for (int i = 0; i < RING_ENTRIES; i++) {
            show_entry(port, (first + i) % RING_ENTRIES, flags, 0);
        }
    }
    // -f skips the listing and -F keeps it before following; given both, -f decides.
    if (!follow_only && !list_then_follow) {
        pciehdev_close();
        return;
    }
    // Writes out the listing before the signal handlers are installed, since a signal would
    // otherwise lose whatever is still buffered.
    fflush(stdout);
    follow(port, first, flags);
}

}    // namespace

HOSTBUSCTL_COMMAND(aximst, "show aximst host transaction ring in LRU order",
                   "aximst [-firt][-p port][entry]\n"
                   "    -f         follow and wait for more entries to arrive\n"
                   "    -i         show indirect entry info (default)\n"
                   "    -r         display entries in raw format\n"
                   "    -t         show tlp info (default)\n"
                   "    -p <port>  show ring for pcie port <port>\n"
                   "    <entry>    show ring entry number <entry> [0-15]\n",
                   aximst_cmd);

}    // namespace hostbusctl

// The command line's sixteen commands and their table.
#include "cli_commands.hpp"

#include <ev.h>
#include <getopt.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_builders.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "hostbusdcli/cli.hpp"
#include "odds/text.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

// Implements the commands behind the prompt: a name is looked up in COMMANDS and the row's handler
// runs with the words of the line, its own name first. The usual order is initialize, add for each
// device, then finalize, after which poll or run services the ports; show and cfg read the tree
// back. Handlers return nothing, so failures are only printed. They keep little state of their own
// and work on the device tree, the port mask in the environment, and the interrupt and quit flags
// of the command line.
constexpr int POLL_INTERVAL_US = 10000;
constexpr long SLOW_POLL_US = 1000000;
constexpr int CFG_BYTES_PER_LINE = 16;

// Each enabled port in turn.
template <typename Fn>
void
for_each_port (Fn fn)
{
    // Bit n stands for port n, so a mask of 0x05 calls fn for ports 0 and 2. The mask is read
    // once, so a change made by fn does not affect this round.
    const uint8_t enabled = pciemgrenv_get()->enabled_ports;
    for (int port = 0; port < PCIEHDEV_NPORTS; port++) {
        if (enabled & (1u << port)) {
            fn(port);
        }
    }
}

long
now_us (void)
{
    // The monotonic clock does not jump when the wall time is set, so differences are true
    // durations. 2 s and 500000 ns give 2000500.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

void
bad_argument (void)
{
    fprintf(stderr, "bad argument: %c\n", optopt);
}

void
cmd_initialize (int, char *[])
{
    for_each_port([](int port) { pciehdev_initialize(port); });
}

void
cmd_add (int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: add <type> [<args>]\n");
        return;
    }
    device_kind_s *kind = device_kind_find(argv[1]);
    if (kind == nullptr) {
        fprintf(stderr, "type %s not found\n", argv[1]);
        return;
    }
    pciehdevice_resources_s res;
    // The kind's name takes the place of argv[0], which getopt skips. A refused option has already
    // been reported, so nothing more is printed; a BAR address taken for the record is not given
    // back.
    if (device_record_fill(kind, argc - 1, argv + 1, &res) == 0) {
        device_build(kind, &res);
    }
}

void
cmd_addfn (int, char *[])
{
}

// Declared early because COMMANDS holds cmd_help, while cmd_help itself walks COMMANDS.
void cmd_help(int argc, char *argv[]);

void
cmd_finalize (int, char *[])
{
    for_each_port([](int port) {
        // Each port is finalised before its CRS goes off. In PCIe a CRS answer makes the host
        // retry a configuration request, so the reverse order could let it read a tree that is not
        // ready.
        pciehdev_finalize(port);
        pcieport_crs_off(port);
    });
}

std::string
bdf_str (uint16_t bdf)
{
    char buf[16];
    // Eight bits of bus, five of device, three of function: 0x0119 prints as 01:03.1. The longest
    // result has seven characters, which also fits the column in show_level.
    snprintf(buf, sizeof(buf), "%02x:%02x.%d", bdf >> 8, (bdf >> 3) & 0x1f, bdf & 0x7);
    return buf;
}

const char *
name_or_empty (pciehdev_t *dev)
{
    // A missing relative becomes an empty column, as printf must not be given a null string.
    return dev ? pciehdev_get_name(dev) : "";
}

// The devices of one level, then the level below each of them.
void
show_level (pciehdev_t *first)
{
    for (pciehdev_t *dev = first; dev; dev = pciehdev_get_peer(dev)) {
        // The string from bdf_str is a temporary that lives until the end of this statement, so
        // its c_str() stays valid for the call.
        printf("%-16s %d:%-7s %-10s %-10s %-10s\n", pciehdev_get_name(dev),
               pciehdev_get_port(dev), bdf_str(pciehdev_get_bdf(dev)).c_str(),
               name_or_empty(pciehdev_get_parent(dev)), name_or_empty(pciehdev_get_peer(dev)),
               name_or_empty(pciehdev_get_child(dev)));
    }
    // A second pass keeps siblings together: peers A and B, with A1 below A, print as A, B, A1.
    // Recursion goes only as deep as the tree.
    for (pciehdev_t *dev = first; dev; dev = pciehdev_get_peer(dev)) {
        if (pciehdev_t *child = pciehdev_get_child(dev)) {
            show_level(child);
        }
    }
}

void
cmd_show (int, char *[])
{
    printf("%-16s %-9s %-10s %-10s %-10s\n", "NAME", "P:BDF", "PARENT", "PEER", "CHILD");
    for (int port = 0; port < PCIEHDEV_NPORTS; port++) {
        // Goes over all ports, not just the enabled ones; a port without a root is skipped.
        if (pciehdev_t *root = pciehdev_get_root(port)) {
            show_level(root);
        }
    }
}

void
show_cfgspace (const char *name, bool mask)
{
    pciehdev_t *dev = pciehdev_get_by_name(name);
    if (dev == nullptr) {
        fprintf(stderr, "%s: no device\n", name);
        return;
    }
    pciehcfgspace_t space;
    pciehcfg_get_cfgspace(pciehdev_get_cfg(dev), &space);
    const uint8_t *bytes = mask ? space.msk : space.cur;
    printf("%s config%s:\n", name, mask ? " mask" : "");
    for (int offset = 0; offset < space.size; offset += CFG_BYTES_PER_LINE) {
        // Three characters for each of the 16 bytes and one for the terminator, 49 in all.
        char hex[CFG_BYTES_PER_LINE * 3 + 1];
        hex_format(hex, sizeof(hex), bytes + offset, CFG_BYTES_PER_LINE);
        printf("%03x: %s\n", offset, hex);
    }
}

void
cmd_cfg (int argc, char *argv[])
{
    if (argc < 2) {
        printf("usage: cfg [-m] <vdev> ...\n"
               "    -m          show mask (default is data)\n");
        return;
    }
    bool mask = false;
    int opt;
    while ((opt = getopt(argc, argv, "m")) != -1) {
        if (opt != 'm') {
            bad_argument();
            return;
        }
        mask = true;
    }
    // Options are read before any name, so one -m applies to every device listed. An unknown name
    // is reported and the next one is still shown.
    for (int i = optind; i < argc; i++) {
        show_cfgspace(argv[i], mask);
    }
}

// The time fn took, printed when it is more than a second.
template <typename Fn>
long
timed (Fn fn)
{
    // Only measures; the caller compares the result with SLOW_POLL_US and prints.
    const long start = now_us();
    fn();
    return now_us() - start;
}

void
poll_pass (void)
{
    // The driver is polled before the ports, and each is timed alone so that a slow pass names its
    // cause. Exactly 1000000 us prints nothing.
    const long drv_us = timed([] { drv_poll(); });
    if (drv_us > SLOW_POLL_US) {
        printf("drv_poll: took %ldus\n", drv_us);
    }
    for_each_port([](int port) {
        const long port_us = timed([port] { pcieport_poll(port); });
        if (port_us > SLOW_POLL_US) {
            printf("pcieport_poll: port %d took %ldus\n", port, port_us);
        }
    });
}

void
cmd_poll (int argc, char *argv[])
{
    int count = 0;
    int interval = POLL_INTERVAL_US;
    int opt;
    while ((opt = getopt(argc, argv, "c:t:")) != -1) {
        if (opt == 'c') {
            count = static_cast<int>(strtol(optarg, nullptr, 0));
        } else if (opt == 't') {
            interval = static_cast<int>(strtol(optarg, nullptr, 0));
        }
    }
    printf("Polling enabled every %dus (%d times), ^C to exit...\n", interval, count);
    // Flushed now because the loop may run for long, and a piped stdout would hold the line back.
    fflush(stdout);
    // A count of 0 polls until interrupted, -c 3 makes three passes, and a negative count makes
    // none.
    for (int pass = 0; !cli_interrupted() && (count == 0 || pass < count); pass++) {
        poll_pass();
        // Checked again so that a signal caught during the pass ends the loop without another
        // sleep. An interval of 0 or less polls without a pause.
        if (interval > 0 && !cli_interrupted()) {
            usleep(static_cast<useconds_t>(interval));
        }
    }
    printf("Polling stopped\n");
    pciesys_logflush();
}

void
cmd_powerdown (int argc, char *argv[])
{
    // Port 0 is the default when -p is not given.
    int port = 0;
    int opt;
    while ((opt = getopt(argc, argv, "p:")) != -1) {
        if (opt == 'p') {
            port = static_cast<int>(strtol(optarg, nullptr, 0));
        } else {
            bad_argument();
        }
    }
    const int r = pcieport_powerdown(port);
    if (r < 0) {
        fprintf(stderr, "powerdown failed %d\n", r);
    }
}

void
break_loop (struct ev_loop *loop, ev_signal *, int)
{
    // EVBREAK_ALL leaves every nested ev_run, not just the innermost.
    ev_break(loop, EVBREAK_ALL);
}

void
cmd_run (int, char *[])
{
    struct ev_loop *loop = ev_default_loop(0);
    // The signals end the loop; they alone do not keep it running.
    ev_signal sigint, sigterm;
    ev_signal_init(&sigint, break_loop, SIGINT);
    ev_signal_init(&sigterm, break_loop, SIGTERM);
    ev_signal_start(loop, &sigint);
    ev_signal_start(loop, &sigterm);
    // One unref for each started signal watcher, so ev_run returns by itself once no other watcher
    // is active.
    ev_unref(loop);
    ev_unref(loop);
    printf("Running, ^C to exit...\n");
    fflush(stdout);
    ev_run(loop, 0);
    // The references are restored before the watchers stop, since stopping an active watcher drops
    // one itself. The watchers live on this stack and must be stopped before returning.
    ev_ref(loop);
    ev_ref(loop);
    ev_signal_stop(loop, &sigint);
    ev_signal_stop(loop, &sigterm);
    // libev took over both signals and puts back the default action on stop, which would kill the
    // process. The command line's own handlers must therefore be installed again, after the stops.
    cli_signals_install();
    printf("Running stopped\n");
    pciesys_logflush();
}

struct dbg_cmd_s {
    const char *name;
    int (*handler)(int argc, char *argv[]);
};

constexpr dbg_cmd_s DBG_CMDS[] = {
    {"pciehw", pciehw_dbg},
    {"pcieport", pcieport_dbg},
};

void
cmd_dbg (int argc, char *argv[])
{
    if (argc < 2) {
        printf("Usage: dbg <subcmd>\n");
        return;
    }
    for (const dbg_cmd_s &sub : DBG_CMDS) {
        if (strcmp(sub.name, argv[1]) == 0) {
            // The subcommand sees its own name as argv[0]; its result is ignored.
            sub.handler(argc - 1, argv + 1);
            return;
        }
    }
    printf("%s: %s not found\n", argv[0], argv[1]);
}

void
cmd_exit (int, char *[])
{
    // Only sets a flag, so the handler returns normally and the prompt loop does the closing.
    cli_quit_set();
}

void
cmd_upgrade_save (int, char *[])
{
    upgrade_state_save();
}

void
set_fwvers (pciemgr_params_t *params, const char *text)
{
    strncpy0(params->fwvers, text, sizeof(params->fwvers));
}

void
cmd_vpd_format (int argc, char *argv[])
{
    const char *rsrv = nullptr;
    const char *version = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "r:v:")) != -1) {
        if (opt == 'r') {
            rsrv = optarg;
        } else if (opt == 'v') {
            version = optarg;
        } else {
            bad_argument();
        }
    }
    if (optind >= argc) {
        fprintf(stderr, "vpd_format [-r <rsrv>] <talvenor|ruzek|vallo>\n");
        return;
    }
    // Checked before anything is written, so an unknown format leaves both parameter blocks as
    // they were.
    const uint32_t format = pciemgr_vpd_format_from_str(argv[optind]);
    if (format == 0) {
        fprintf(stderr, "vpd_format unknown: %s\n", argv[optind]);
        return;
    }
    // The device and hardware layers each supply a parameter block; both get the same values, and
    // a null one is skipped.
    for (pciemgr_params_t *params : {pciehdev_get_params(), pciehw_get_params()}) {
        if (params == nullptr) {
            continue;
        }
        params->vpd_format = format;
        if (rsrv) {
            // Only the low eight bits are kept: 0x1ff is stored as 0xff.
            params->vpd_rsrv = static_cast<uint8_t>(strtoul(rsrv, nullptr, 0));
        }
        if (version) {
            set_fwvers(params, version);
        }
    }
}

void
cmd_vpd_update (int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "vpd_update new-version-string\n");
        return;
    }
    const char *stored = argv[1];
    for (pciemgr_params_t *params : {pciehdev_get_params(), pciehw_get_params()}) {
        if (params != nullptr) {
            set_fwvers(params, argv[1]);
            // Prints what the field holds after the bounded copy, rather than what was typed.
            stored = params->fwvers;
        }
    }
    printf("Update version string to \"%s\"\n", stored);
    // Comes last, when both blocks already hold the new version.
    pciehw_vpd_update();
}

// Help lists the rows in this order, and a lookup takes the first exact match, so names must be
// unique to be reachable.
constexpr cli_cmd_s COMMANDS[] = {
    {"initialize", cmd_initialize, "initialize device tree (empty)", ""},
    {"add", cmd_add, "add a new dev to topology", "<type> [<args>]"},
    {"addfn", cmd_addfn, "add multifunctions to function 0", "<vdev> <type> [<args>]"},
    {"help", cmd_help, "display command help", "[cmd]"},
    {"finalize", cmd_finalize, "finalize device tree (load in hw)", ""},
    {"show", cmd_show, "show device info", ""},
    {"cfg", cmd_cfg, "show cfg info for device", "[-m] <vdev> ..."},
    {"poll", cmd_poll, "poll for intrs", ""},
    {"powerdown", cmd_powerdown, "power down port", ""},
    {"run", cmd_run, "run and wait for intrs", ""},
    {"dbg", cmd_dbg, "invoke debug interface", ""},
    {"exit", cmd_exit, "exit program", ""},
    {"quit", cmd_exit, "exit program", ""},
    {"upgrade_save", cmd_upgrade_save, "upgrade save state", ""},
    {"vpd_format", cmd_vpd_format, "set vpd format", ""},
    {"vpd_update", cmd_vpd_update, "update vpd fwvers (simulate upgrade)", ""},
};

void
cmd_help (int argc, char *argv[])
{
    if (argc < 2) {
        for (const cli_cmd_s &cmd : COMMANDS) {
            printf("%-20s %s\n", cmd.name, cmd.help);
        }
        return;
    }
    const cli_cmd_s *cmd = cli_cmd_find(argv[1]);
    if (cmd == nullptr) {
        printf("command not found\n");
        return;
    }
    printf("%s %s\n", cmd->name, cmd->usage);
}

}    // namespace

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed. The name must not be null.
const cli_cmd_s *
cli_cmd_find (const char *name)
{
    for (const cli_cmd_s &cmd : COMMANDS) {
        if (strcmp(cmd.name, name) == 0) {
            return &cmd;
        }
    }
    return nullptr;
}

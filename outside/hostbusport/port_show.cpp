/*
 * Prints the shared port records as text and clears their counters, with a small command
 * dispatcher on top. The functions that need a record get it from one lookup, which gives null for
 * a port out of range, a table that is not mapped or a record not set up. Counters are reached
 * through a table of names and byte offsets, so showing and clearing walk the same list.
 */
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "pcieport/pcieport.hpp"

namespace {

struct counter_s {
    const char *name;
    size_t offset;
};

// The field's own name becomes the printed label, so renaming a counter field also changes the
// output.
#define PORT_COUNTER(field) {#field, offsetof(pcieport_t, field)}
constexpr counter_s COUNTERS[] = {
    PORT_COUNTER(macup_events),       PORT_COUNTER(linkup_events),
    PORT_COUNTER(linkdn_events),      PORT_COUNTER(hostup_events),
    PORT_COUNTER(hostdn_events),      PORT_COUNTER(buschg_events),
    PORT_COUNTER(fault_events),       PORT_COUNTER(ltssm_st_cnt),
    PORT_COUNTER(err_uncorrectable),  PORT_COUNTER(err_surprise_down),
    PORT_COUNTER(warn_correctable),   PORT_COUNTER(warn_replay_rollover),
    PORT_COUNTER(warn_replay_timeout),
};
#undef PORT_COUNTER

constexpr const char *STATE_NAMES[] = {"off", "down", "macup", "linkup", "up"};

// Adds the byte offset to the record's address and reads the result as 64 bits, so a field listed
// in COUNTERS must be a uint64_t. A narrower one would be shown and cleared together with its
// neighbour.
uint64_t &
counter (pcieport_t &rec, const counter_s &c)
{
    return *reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(&rec) + c.offset);
}

// The range test comes before the table is asked for, so a bad port neither maps the file nor
// indexes past the array. The pointer leads into the shared table itself: what is written through
// it changes the live record.
pcieport_t *
record (int port)
{
    pcieport_info_t *info =
        port >= 0 && port < PCIEPORT_NPORTS ? pcieport_info_get_or_map(1) : nullptr;
    return info && info->pcieport[port].init ? &info->pcieport[port] : nullptr;
}

// The names are indexed by state value and must keep that order: 4 gives "up", while 5 or -1 gives
// "unknown".
const char *
state_name (int32_t state)
{
    return state >= 0 && state < static_cast<int32_t>(std::size(STATE_NAMES)) ? STATE_NAMES[state]
                                                                             : "unknown";
}

void
show_line (const pcieport_t &rec)
{
    printf("%-4u %-7s gen%dx%-2d cap gen%dx%-2d %s macup %u secbus 0x%02x\n", rec.port,
           state_name(rec.state), rec.cur_gen, rec.cur_width, rec.cap_gen, rec.cap_width,
           rec.crs ? "crs" : "   ", rec.macup, rec.secbus);
}

// A missing argument selects port 0.
int
port_arg (int argc, char *argv[], int at)
{
    return argc > at ? atoi(argv[at]) : 0;
}

}    // namespace

void
pcieport_showports (void)
{
    printf("%-4s %-7s %-7s %-12s\n", "port", "state", "link", "capable");
    for (int p = 0; p < PCIEPORT_NPORTS; p++) {
        if (const pcieport_t *rec = record(p)) {
            show_line(*rec);
        }
    }
}

void
pcieport_showport (int port)
{
    const pcieport_t *rec = record(port);
    if (rec == nullptr) {
        printf("port%d not set up\n", port);
        return;
    }
    printf("port%d: state %s\n", port, state_name(rec->state));
    printf("  cap gen%dx%d link gen%dx%d%s lanes 0x%04x\n", rec->cap_gen, rec->cap_width,
           rec->cur_gen, rec->cur_width, rec->reversed ? " reversed" : "", rec->lanemask);
    printf("  crs %u powerdown %u host_power %u ltssm 0x%02x\n", rec->crs, rec->powerdown,
           rec->host_power, rec->ltssm);
    printf("  macup %u recovery %u secbus 0x%02x clock_freq %u\n", rec->macup, rec->recovery,
           rec->secbus, rec->clock_freq);
}

void
pcieport_showportstats (int port, int all)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr) {
        return;
    }
    for (const counter_s &c : COUNTERS) {
        // Counters at zero are left out unless `all` is set.
        if (all || counter(*rec, c)) {
            printf("%-24s %" PRIu64 "\n", c.name, counter(*rec, c));
        }
    }
}

// Clears the counters; `all` also the MAC-up and recovery counts, which
// the health check reads as the link's generation and so are kept otherwise.
void
pcieport_clearportstats (int port, int all)
{
    pcieport_t *rec = record(port);
    if (rec == nullptr) {
        return;
    }
    for (const counter_s &c : COUNTERS) {
        counter(*rec, c) = 0;
    }
    if (all) {
        rec->macup = 0;
        rec->recovery = 0;
    }
}

int
pcieport_dbg (int argc, char *argv[])
{
    if (argc < 1) {
        printf("usage: show [port] | stats [-a] [port] | clear [port]\n");
        return -1;
    }
    const char *cmd = argv[0];
    if (strcmp(cmd, "show") == 0) {
        argc > 1 ? pcieport_showport(port_arg(argc, argv, 1)) : pcieport_showports();
    } else if (strcmp(cmd, "stats") == 0) {
        // The option moves the port one place on: "stats 1" reads it from argv[1], "stats -a 1"
        // from argv[2].
        const bool all = argc > 1 && strcmp(argv[1], "-a") == 0;
        pcieport_showportstats(port_arg(argc, argv, all ? 2 : 1), all);
    } else if (strcmp(cmd, "clear") == 0) {
        // Passing 0 keeps the MAC-up and recovery counts, so this command cannot disturb the
        // link's generation.
        pcieport_clearportstats(port_arg(argc, argv, 1), 0);
    } else {
        printf("%s: unknown command\n", cmd);
        return -1;
    }
    return 0;
}

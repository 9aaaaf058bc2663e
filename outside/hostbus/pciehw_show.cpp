// The show routines of the PCIe utility over the hardware state region.
#include <getopt.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "hostbus/pciehw.hpp"

namespace {

// Indexed by a region's kind, so the order must follow the kind values. region_line prints a kind
// past the end as "-".
constexpr const char *k_region_kinds[] = {"-", "mem", "db", "intr"};

// Where this thread's show routines write: standard output unless a caller
// of pciehw_show_into asked for another stream.
thread_local FILE *t_show_out = nullptr;

// The show routines in this file print through here, which is what lets pciehw_show_into redirect
// them. The attribute has the compiler check the arguments against the format.
[[gnu::format(printf, 1, 2)]] void
writef (const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(t_show_out ? t_show_out : stdout, fmt, args);
    va_end(args);
}

// Starts option parsing afresh for each routine's words.
void
opts_start (void)
{
    optind = 0;    // GNU getopt: start over, forgetting the last vector
    // Keeps getopt from printing its own messages to standard error, which a redirected stream
    // would miss. An unknown option comes back as '?', which the option loops ignore.
    opterr = 0;
}

bool
selected (const pciehwdev_t &hw, const char *name)
{
    // No name selects every function. The comparison stops at the name field's length, so a name
    // that fills the field needs no terminator.
    return name == nullptr || strncmp(hw.name, name, PCIEHDEV_NAME_LEN) == 0;
}

// A VF the host has not enabled is in the table but not on the bus.
bool
on_bus (const pciehw_shmem_t &shmem, const pciehwdev_t &hw)
{
    // Starts at zero so that a function without a configuration entry (a negative index) counts as
    // off the bus.
    pmt_kv_t kv = {};
    if (hw.cfgpmt >= 0) {
        pmt_entry_dec(&shmem.pmt[hw.cfgpmt], &kv);
    }
    // Bit 0 of the decoded value says whether the entry matches, the same bit that rekey preserves
    // on a bus change.
    return kv.v & 1;
}

std::string
bdf_text (uint16_t bdf)
{
    char text[16];
    // Eight bits of bus, five of device, three of function: 0x0109 prints as 01:01.1.
    snprintf(text, sizeof(text), "%02x:%02x.%u", bdf >> 8, (bdf >> 3) & 0x1f, bdf & 7u);
    return text;
}

// Calls fn with the shared state and each selected function, in table order. Without the shared
// state the loop ends before its first pass, so callers print no rows and need no null check.
template <typename Fn>
void
for_each_dev (const char *name, Fn fn)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    for (uint32_t i = 0; shmem && i < shmem->ndevs; i++) {
        if (selected(shmem->devs[i], name)) {
            fn(*shmem, shmem->devs[i]);
        }
    }
}

void
region_line (const pciehbar_region_t &r, bool raw)
{
    // Raw output is the structure's bytes in memory order, padding included, so it follows the
    // layout of pciehbar_region_t.
    if (raw) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&r);
        for (size_t i = 0; i < sizeof(r); i++) {
            writef("%02x", bytes[i]);
        }
        writef("\n");
        return;
    }
    writef("%-4s off 0x%05" PRIx64 " size 0x%05" PRIx64 " cardpa 0x%09" PRIx64 "%s",
           k_region_kinds[r.kind < std::size(k_region_kinds) ? r.kind : 0], r.offset, r.size,
           r.cardpa, r.notify ? " notify" : "");
    // The lif field has two meanings: the LIF of the first page in a doorbell region, and the
    // first interrupt number in an interrupt-control region. Hence the different labels.
    if (r.kind == PCIEHBAR_REGION_DB) {
        writef(" lif %u", r.lif);
    }
    if (r.kind == PCIEHBAR_REGION_INTR) {
        writef(" intr %u", r.lif);
    }
    writef("\n");
}

}    // namespace

// Lists functions that are on the bus; -a adds the others, such as VFs the host has not enabled.
void
pciehw_dev_show (int argc, char *argv[])
{
    bool all = false;
    const char *name = nullptr;
    opts_start();
    for (int c; (c = getopt(argc, argv, "ad:")) != -1;) {
        // Options build up over the loop: a flag stays set once seen, and the last -d wins. getopt
        // skips the first word, which is the routine's own name.
        all = all || c == 'a';
        name = c == 'd' ? optarg : name;
    }
    writef("%-32s %4s %7s %9s %5s %4s %5s %s\n", "name", "port", "bdf", "vendor", "lifb", "lifc",
           "intrb", "intrc");
    for_each_dev(name, [&](const pciehw_shmem_t &shmem, const pciehwdev_t &hw) {
        if (all || on_bus(shmem, hw)) {
            writef("%-32.32s %4u %7s %04x:%04x %5u %4u %5u %u\n", hw.name, hw.port,
                   bdf_text(hw.bdf).c_str(), hw.vendorid, hw.deviceid, hw.lifb, hw.lifc,
                   hw.intrb, hw.intrc);
        }
    });
}

void
pciehw_bar_show (int argc, char *argv[])
{
    bool verbose = false;
    const char *name = nullptr;
    // Negative means all BARs; -b narrows the list to one index.
    int only = -1;
    opts_start();
    for (int c; (c = getopt(argc, argv, "vd:b:")) != -1;) {
        verbose = verbose || c == 'v';
        name = c == 'd' ? optarg : name;
        only = c == 'b' ? atoi(optarg) : only;
    }
    for_each_dev(name, [&](const pciehw_shmem_t &, const pciehwdev_t &hw) {
        for (int b = 0; b < PCIEHDEV_NBARS; b++) {
            const pciehbar_t &bar = hw.bars[b];
            if (bar.type == PCIEHBAR_NONE || (only >= 0 && only != b)) {
                continue;
            }
            // A BAR with no match entry has a negative index and claims no host address, so it
            // shows as off.
            writef("%-32.32s bar %d size 0x%08" PRIx64 " %s\n", hw.name, b, bar.size,
                   hw.barpmt[b] >= 0 ? "decoding" : "off");
            // Unused slots of the region array have kind 0 and are skipped.
            for (const pciehbar_region_t &r : bar.regions) {
                if (verbose && r.kind) {
                    writef("    ");
                    region_line(r, false);
                }
            }
        }
    });
}

void
pciehw_cfg_show (int argc, char *argv[])
{
    const char *name = nullptr;
    int which = 'c', xs = 0;
    opts_start();
    for (int c; (c = getopt(argc, argv, "d:cmrx")) != -1;) {
        name = c == 'd' ? optarg : name;
        which = c == 'c' || c == 'm' || c == 'r' ? c : which;
        // Counts the x's, since their number sets the length of the dump.
        xs += c == 'x';
    }
    const pciehwdev_t *hw = name ? pciehwdev_get_by_name(name) : nullptr;
    if (hw == nullptr) {
        writef("cfg: -d <device> names no device\n");
        return;
    }
    // The last of -c, -m and -r picks which of the three byte arrays is dumped; the default is the
    // current contents.
    const uint8_t *bytes = which == 'm' ? hw->cfg.msk : which == 'r' ? hw->cfg.rst : hw->cfg.cur;
    // No x or one gives 64 bytes, and each further x multiplies by four: -xx gives 256, -xxx 1024.
    // The size of the function's configuration space caps the result.
    const unsigned len = std::min<unsigned>(hw->cfg.size, 64u << 2 * (xs ? xs - 1 : 0));
    for (unsigned row = 0; row < len; row += 16) {
        writef("%03x:", row);
        for (unsigned i = 0; i < 16; i++) {
            writef(" %02x", bytes[row + i]);
        }
        writef("\n");
    }
}

void
pciehw_devintr_show (int argc, char *argv[])
{
    const char *name = nullptr;
    opts_start();
    for (int c; (c = getopt(argc, argv, "d:")) != -1;) {
        name = c == 'd' ? optarg : name;
    }
    for_each_dev(name, [](const pciehw_shmem_t &, const pciehwdev_t &hw) {
        // The range is inclusive, so base 8 with count 4 prints 8-11. A count of zero has no last
        // interrupt and takes the other branch.
        if (hw.intrc) {
            writef("%-32.32s intr %u-%u\n", hw.name, hw.intrb, hw.intrb + hw.intrc - 1);
        } else {
            writef("%-32.32s no interrupts\n", hw.name);
        }
    });
}

void
pciehw_hdrt_show (int, char *[])
{
    for_each_dev(nullptr, [](const pciehw_shmem_t &, const pciehwdev_t &hw) {
        for (const pciehbar_t &bar : hw.bars) {
            for (const pciehbar_region_t &r : bar.regions) {
                // The kind test sits in the loop condition, so other regions make no pass. Each
                // doorbell page belongs to one LIF: with first LIF 10, the page at n = 2 is LIF
                // 12, and its card address lies two lif_step past the region's.
                for (uint64_t n = 0; r.kind == PCIEHBAR_REGION_DB && n < r.size / PCIEHBAR_DB_PAGE;
                     n++) {
                    writef("%-32.32s lif %5" PRIu64 " doorbells 0x%09" PRIx64 "\n", hw.name,
                           r.lif + n, r.cardpa + n * r.lif_step);
                }
            }
        }
    });
}

void
pciehw_prt_show (int argc, char *argv[])
{
    bool raw = false;
    opts_start();
    for (int c; (c = getopt(argc, argv, "r")) != -1;) {
        raw = raw || c == 'r';
    }
    // Walks the whole device table, whether or not a function is on the bus or a BAR is decoding;
    // -r changes only how a region is printed.
    for_each_dev(nullptr, [&](const pciehw_shmem_t &, const pciehwdev_t &hw) {
        for (int b = 0; b < PCIEHDEV_NBARS; b++) {
            for (const pciehbar_region_t &r : hw.bars[b].regions) {
                if (r.kind) {
                    writef("%-32.32s bar %d ", hw.name, b);
                    region_line(r, raw);
                }
            }
        }
    });
}

void
pciehw_spmt_show (int, char *[])
{
    // Prints the match-table indexes that the functions own, which pciehw_pmt_show accepts as its
    // entry number.
    for_each_dev(nullptr, [](const pciehw_shmem_t &shmem, const pciehwdev_t &hw) {
        const bool live = on_bus(shmem, hw);
        writef("%-32.32s cfg pmt %d%s\n", hw.name, hw.cfgpmt, live ? "" : " (not on the bus)");
        for (int b = 0; b < PCIEHDEV_NBARS; b++) {
            if (hw.barpmt[b] >= 0) {
                writef("%-32.32s bar %d pmt %d\n", hw.name, b, hw.barpmt[b]);
            }
        }
    });
}

void
pciehw_vpd_show (int argc, char *argv[])
{
    const char *name = nullptr;
    opts_start();
    for (int c; (c = getopt(argc, argv, "d:")) != -1;) {
        name = c == 'd' ? optarg : name;
    }
    // The name is only checked for existence. pciehw_vpd_read takes no device, so the choice of
    // name does not change what is read.
    if (name && pciehwdev_get_by_name(name) == nullptr) {
        writef("vpd: %s: no such device\n", name);
        return;
    }
    uint8_t vpd[PCIEHW_VPD_SIZE];
    // A negative length fails the loop's first test, so nothing is printed.
    const int len = pciehw_vpd_read(vpd, sizeof(vpd));
    // Large resources: the identifier string, then VPD-R's keywords.
    for (int at = 0; at + 3 <= len && vpd[at] != 0x78;) {
        // The two length bytes are little endian: 0x10 then 0x01 make 0x110, or 272 bytes of body
        // after the three-byte header.
        const int body = vpd[at + 1] | vpd[at + 2] << 8, start = at + 3;
        // A resource that claims more than was read ends the walk before its body is touched.
        if (start + body > len) {
            break;
        }
        if (vpd[at] == 0x82) {
            writef("ID: %.*s\n", body, reinterpret_cast<const char *>(vpd + start));
        }
        // The tag test in the condition skips this loop for anything but VPD-R. A keyword is two
        // letters, a length byte and its data, so one with 8 data bytes advances k by 11.
        for (int k = start; vpd[at] == 0x90 && k + 3 <= start + body;) {
            const int klen = vpd[k + 2];
            // RV carries the checksum and reserved space rather than text, so it is not printed.
            if (vpd[k] != 'R' || vpd[k + 1] != 'V') {
                writef("%c%c: %.*s\n", vpd[k], vpd[k + 1], klen,
                       reinterpret_cast<const char *>(vpd + k + 3));
            }
            k += 3 + klen;
        }
        at = start + body;
    }
}

void
pciehw_pmt_show (int argc, char *argv[])
{
    bool bars = false, cfgs = false, invalid = false, raw = false;
    opts_start();
    for (int c; (c = getopt(argc, argv, "bcir")) != -1;) {
        bars = bars || c == 'b';
        cfgs = cfgs || c == 'c';
        invalid = invalid || c == 'i';
        raw = raw || c == 'r';
    }
    // A word left over after the options names a single entry; otherwise the whole table is
    // walked.
    const int only = optind < argc ? atoi(argv[optind]) : -1;
    for (int i = 0; i < int(PMT_COUNT); i++) {
        pmt_t e;
        pmt_kv_t kv;
        if ((only >= 0 && i != only) || pmt_get(i, &e) < 0) {
            continue;
        }
        pmt_entry_dec(&e, &kv);
        // Bits 3 to 5 of the value hold the entry type: a value of 0x9 has type 1 and its match
        // bit set.
        const uint64_t type = (kv.v >> 3) & 7;
        const bool shown_type = (!bars && !cfgs) || (bars && type == PMT_TYPE_MEM) ||
                                (cfgs && type == PMT_TYPE_CFG);
        // An entry whose mask is zero is skipped even when named by number. Naming an entry does
        // lift the match-bit test, as -i does, but the -b and -c type filters still apply. Giving
        // both filters shows both types.
        if (kv.m == 0 || !shown_type || (!invalid && !(kv.v & 1) && only < 0)) {
            continue;
        }
        if (raw) {
            writef("pmt %d:", i);
            for (uint8_t b : e.key) {
                writef(" %02x", b);
            }
            writef(" |");
            for (uint8_t b : e.result) {
                writef(" %02x", b);
            }
            writef("\n");
        } else {
            pmt_show_single_entry(i, &e);
        }
    }
}

// Returns 0 once a command is found, even if its routine then prints a complaint, and -1 for a
// missing or unknown command.
int
pciehw_dbg (int argc, char *argv[])
{
    struct {
        const char *name;
        void (*show)(int, char *[]);
    } const routines[] = {
        {"dev", pciehw_dev_show},       {"bar", pciehw_bar_show}, {"cfg", pciehw_cfg_show},
        {"devintr", pciehw_devintr_show}, {"hdrt", pciehw_hdrt_show}, {"prt", pciehw_prt_show},
        {"spmt", pciehw_spmt_show},     {"vpd", pciehw_vpd_show}, {"pmt", pciehw_pmt_show},
    };
    if (argc < 2) {
        writef("pciehw dev|bar|cfg|devintr|hdrt|prt|spmt|vpd|pmt|stats [options]\n");
        return -1;
    }
    for (const auto &r : routines) {
        if (strcmp(argv[1], r.name) == 0) {
            // Dropping the first word makes the command name the routine's argv[0], the word
            // getopt passes over.
            r.show(argc - 1, argv + 1);
            return 0;
        }
    }
    // Kept out of the table because its routines take a port and an all flag instead of words. The
    // port defaults to 0, and -c clears the counters instead of showing them.
    if (strcmp(argv[1], "stats") == 0) {
        int port = 0, all = 0, clear = 0;
        opts_start();
        for (int c; (c = getopt(argc - 1, argv + 1, "acp:")) != -1;) {
            all |= c == 'a';
            clear |= c == 'c';
            port = c == 'p' ? atoi(optarg) : port;
        }
        (clear ? pciehw_stats_clear : pciehw_stats_show)(port, all);
        return 0;
    }
    writef("pciehw: unknown command %s\n", argv[1]);
    return -1;
}

// Prints one slot of a port's transaction ring on one line. The entry is a slot number, not an
// age: aximst_log wraps around, so the newest is the slot just before aximst_next. The flags add
// up: 1 for the transaction, 2 for where it landed, 4 for raw bytes, 8 for the elapsed time, so 3
// gives the first two.
void
pciehw_aximst_show (int port, int entry, int flags, uint64_t elapsed_us)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (shmem == nullptr || port < 0 || port >= PCIEHDEV_NPORTS || entry < 0 ||
        entry >= int(PCIEHW_AXIMST_ENTRIES)) {
        writef("no such entry\n");
        return;
    }
    const pciehw_aximst_t &e = shmem->aximst[port][entry];
    if (!e.valid) {
        writef("empty\n");
        return;
    }
    if (flags & 8) {
        writef("+%" PRIu64 "us ", elapsed_us);
    }
    if (flags & 1) {
        writef("%s addr 0x%" PRIx64 " size %u data 0x%" PRIx64 " %s", e.write ? "memwr" : "memrd",
               e.addr, e.size, e.data, e.status ? "ur" : "ok");
    }
    // An access that reached no region is logged with status 1 and zeros for routing id and card
    // address, so there is no landing place to print.
    if ((flags & 2) && !e.status) {
        writef(" %s cardpa 0x%09" PRIx64 "%s", bdf_text(e.bdf).c_str(), e.cardpa,
               e.notify ? " notify" : "");
    }
    if (flags & 4) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&e);
        for (size_t i = 0; i < sizeof(e); i++) {
            writef("%s%02x", i ? "" : " raw ", bytes[i]);
        }
    }
    writef("\n");
}

// Runs a show routine with this thread's output sent to stream; other threads keep theirs. Putting
// the earlier stream back lets such calls nest. A null stream means standard output.
void
pciehw_show_into (FILE *stream, void (*show)(int argc, char *argv[]), int argc, char *argv[])
{
    FILE *before = t_show_out;
    t_show_out = stream;
    show(argc, argv);
    t_show_out = before;
}

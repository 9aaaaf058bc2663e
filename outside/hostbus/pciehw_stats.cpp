// Each port's counters in the hardware state region and the interrupt
// block's MSI counts of the port, and their listing.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hostbus/pciehw.hpp"
#include "irq/intr_block.hpp"

namespace {

// Pairs a printed name with a pointer to member, so that one loop can read the field from any
// port's stats.
struct counter_s {
    const char *name;
    uint64_t pciehw_port_stats_t::*field;
};

// The listing follows this order, and a counter left out here would be cleared but never printed.
constexpr counter_s k_counters[] = {
    {"cfgrd", &pciehw_port_stats_t::cfgrd},
    {"cfgwr", &pciehw_port_stats_t::cfgwr},
    {"cfg_ur", &pciehw_port_stats_t::cfg_ur},
    {"memrd", &pciehw_port_stats_t::memrd},
    {"memwr", &pciehw_port_stats_t::memwr},
    {"mem_ur", &pciehw_port_stats_t::mem_ur},
    {"notify", &pciehw_port_stats_t::notify},
    {"notify_drop", &pciehw_port_stats_t::notify_drop},
    {"sriov_numvfs", &pciehw_port_stats_t::sriov_numvfs},
    {"flr", &pciehw_port_stats_t::flr},
    {"healthlog", &pciehw_port_stats_t::healthlog},
};

// The interrupt block's messages to the port's host, beside the port's
// own counters.
void
msi_counts_show (int port, int all)
{
    intr_msi_counts_s c{};
    if (intr_msi_counts(uint32_t(port), &c) != 0) {
        return;
    }
    for (const auto &[name, value] : {std::pair{"msi", c.sent}, std::pair{"msi_lost", c.lost}}) {
        // Zero counts are skipped unless all is set: with sent 5 and lost 0, just the msi line
        // appears.
        if (all || value) {
            printf("%-32s %" PRIu64 "\n", name, value);
        }
    }
}

}    // namespace

// Null when there is no shared state or port is outside 0 to PCIEHDEV_NPORTS - 1; show and clear
// have no other range check.
pciehw_port_stats_t *
pciehw_stats_get (int port)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    return shmem && port >= 0 && port < PCIEHDEV_NPORTS ? &shmem->stats[port] : nullptr;
}

void
pciehw_stats_show (int port, int all)
{
    const pciehw_port_stats_t *st = pciehw_stats_get(port);
    for (const counter_s &c : k_counters) {
        if (st && (all || st->*c.field)) {
            printf("%-32s %" PRIu64 "\n", c.name, st->*c.field);
        }
    }
    if (st) {
        msi_counts_show(port, all);
    }
}

void
pciehw_stats_clear (int port, int)
{
    if (pciehw_port_stats_t *st = pciehw_stats_get(port)) {
        memset(st, 0, sizeof(*st));
        // The memset does not reach these counts, which the interrupt block keeps. A negative port
        // never gets to the cast, as st would be null.
        intr_msi_counts_clear(uint32_t(port));
    }
}

// Per-port statistics kept in the hardware state region, where every
// process of the card sees them.
#pragma once

#include <cstddef>
#include <cstdint>

struct pciehw_port_stats_t {
    uint64_t rsvd0[40];
    uint64_t healthlog;    // 320: findings the health check logged
    uint64_t rsvd1[23];
};
static_assert(offsetof(pciehw_port_stats_t, healthlog) == 320);
static_assert(sizeof(pciehw_port_stats_t) == 512);

// The port's statistics, or null for a port out of range or before
// pciehdev_open.
pciehw_port_stats_t *pciehw_stats_get(int port);

/*
 * Keeps the pairing of hosts and ports in one table indexed by port, with the link settings of
 * each pair. Adding refuses a port or host that is already there, so a lookup in either direction
 * has at most one answer. Going from port to host is a plain index, going from host to port is a
 * scan.
 */
#include "pcieport/portmap.hpp"

#include <bit>
#include <cstdio>
#include <string>

#include "callrecord/callrecord.hpp"

namespace {

constexpr int NMAP = 8;

struct portmap_s {
    bool mapped[NMAP];    // by port
    pciemgr_port_spec_t spec[NMAP];
} map;

bool
in_range (int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// Widths pass as 1, 2, 4, 8, 16 or 32; 12 is in range but has two bits set and fails. The range
// test runs first, so a negative width never reaches the cast.
bool
valid_spec (const pciemgr_port_spec_t &s)
{
    return in_range(s.host, 0, NMAP - 1) && in_range(s.port, 0, NMAP - 1) &&
           in_range(s.gen, 1, 4) && in_range(s.width, 1, 32) &&
           std::has_single_bit(static_cast<unsigned>(s.width));
}

}    // namespace

void
portmap_init (void)
{
    map = {};
}

int
portmap_addhost (const pciemgr_port_spec_t *spec)
{
    return callrecord::serve(
        "portmap_addhost",
        [&] {
            if (spec == nullptr) {
                return std::string("null");
            }
            char args[64];
            snprintf(args, sizeof(args), "h%d p%d gen%dx%d", spec->host, spec->port,
                     spec->gen, spec->width);
            return std::string(args);
        },
        [&] {
            // The order matters: valid_spec bounds the port before it is used as an index, and the
            // null test comes before both.
            if (spec == nullptr || !valid_spec(*spec) || map.mapped[spec->port] ||
                portmap_pcieport(spec->host) >= 0) {
                return -1;
            }
            map.mapped[spec->port] = true;
            map.spec[spec->port] = *spec;
            return 0;
        });
}

uint32_t
portmap_portmask (void)
{
    uint32_t mask = 0;
    for (int p = 0; p < NMAP; p++) {
        // Ports 2 and 4 mapped give 0x04 | 0x10 = 0x14.
        mask |= map.mapped[p] ? 1u << p : 0;
    }
    return mask;
}

int
portmap_pcieport (int host)
{
    for (int p = 0; p < NMAP; p++) {
        if (map.mapped[p] && map.spec[p].host == host) {
            return p;
        }
    }
    return -1;
}

int
portmap_hostport (int port)
{
    return in_range(port, 0, NMAP - 1) && map.mapped[port] ? map.spec[port].host : -1;
}

int
portmap_getspec (int port, pciemgr_port_spec_t *spec)
{
    if (!in_range(port, 0, NMAP - 1) || !map.mapped[port] || spec == nullptr) {
        return -1;
    }
    *spec = map.spec[port];
    return 0;
}

void
portmap_foreach_host (void (*fn)(int host, void *arg), void *arg)
{
    // Walks host numbers rather than ports, so the callback sees hosts in ascending order wherever
    // they are mapped.
    for (int h = 0; h < NMAP; h++) {
        if (portmap_pcieport(h) >= 0) {
            fn(h, arg);
        }
    }
}

void
portmap_foreach_port (void (*fn)(int port, void *arg), void *arg)
{
    for (int p = 0; p < NMAP; p++) {
        if (map.mapped[p]) {
            fn(p, arg);
        }
    }
}

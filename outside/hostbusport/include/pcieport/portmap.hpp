// The map of the card's host numbers to its PCIe ports, kept per process
// and filled from the board catalog.
#pragma once

#include <cstdint>

struct pciemgr_port_spec_t {
    int host;     // 0-7
    int port;     // 0-7
    int gen;      // 1-4
    int width;    // 1-32, a power of two
};

void portmap_init(void);
// Negative for a value out of range, or a host or port already mapped.
int portmap_addhost(const pciemgr_port_spec_t *spec);
// Mapped ports, bit n for port n.
uint32_t portmap_portmask(void);
// The port of a host, the host of a port: negative when unmapped.
int portmap_pcieport(int host);
int portmap_hostport(int port);
int portmap_getspec(int port, pciemgr_port_spec_t *spec);
// Calls fn with each mapped host (port), in ascending order.
void portmap_foreach_host(void (*fn)(int host, void *arg), void *arg);
void portmap_foreach_port(void (*fn)(int port, void *arg), void *arg);

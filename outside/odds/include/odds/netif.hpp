// Network interfaces, for real, by ioctl: results are 0, or -1 with errno
// set (EINVAL for a name that does not fit an interface name).
#pragma once

#include <cstdint>

// Sets the IPv4 address and netmask, both in host byte order.
int netif_setip(const char *ifname, uint32_t ip, uint32_t netmask);
int netif_up(const char *ifname);

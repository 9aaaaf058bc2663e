/*
 * Sets an interface's IPv4 address and netmask, or brings it up, through socket ioctls. Both calls
 * run inside callrecord::serve, check the name while building the request, then issue their ioctls
 * on a datagram socket opened for that call alone. A failure at any step gives -1 with errno left
 * for the caller.
 */
#include "odds/netif.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"

namespace {

// The request for ifname, refusing a name the kernel would cut short.
bool
request_for (const char *ifname, struct ifreq *ifr)
{
    memset(ifr, 0, sizeof(*ifr));
    // IFNAMSIZ counts the NUL, so the longest name has IFNAMSIZ - 1 characters. The memset above
    // supplies that NUL, as the memcpy below copies only the characters.
    if (ifname == nullptr || *ifname == '\0' || strlen(ifname) >= IFNAMSIZ) {
        errno = EINVAL;
        return false;
    }
    memcpy(ifr->ifr_name, ifname, strlen(ifname));
    return true;
}

void
set_in_addr (struct sockaddr *sa, uint32_t addr)
{
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(addr);
    memcpy(sa, &sin, sizeof(sin));
}

// Runs the ioctls on a socket of their own, keeping the first error.
template <typename Fn>
int
with_socket (Fn fn)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int rc = fn(fd);
    // close may change errno, so the value the ioctl left is kept across it.
    const int saved = errno;
    close(fd);
    errno = saved;
    return rc;
}

std::string
name_arg (const char *ifname)
{
    return std::string("ifname=") + (ifname ? ifname : "null");
}

}    // namespace

int
netif_setip (const char *ifname, uint32_t ip, uint32_t netmask)
{
    return callrecord::serve("netif_setip", name_arg(ifname) + " ip=" + std::to_string(ip) +
                                                " netmask=" + std::to_string(netmask), [&] {
        struct ifreq ifr;
        if (!request_for(ifname, &ifr)) {
            return -1;
        }
        return with_socket([&](int fd) {
            set_in_addr(&ifr.ifr_addr, ip);
            // ifr_addr and ifr_netmask share storage in ifreq, so the address must be sent before
            // the mask is written over it. If the mask then fails, the address already set stays.
            if (ioctl(fd, SIOCSIFADDR, &ifr) != 0) {
                return -1;
            }
            set_in_addr(&ifr.ifr_netmask, netmask);
            return ioctl(fd, SIOCSIFNETMASK, &ifr) == 0 ? 0 : -1;
        });
    });
}

int
netif_up (const char *ifname)
{
    return callrecord::serve("netif_up", name_arg(ifname), [&] {
        struct ifreq ifr;
        if (!request_for(ifname, &ifr)) {
            return -1;
        }
        return with_socket([&](int fd) {
            // The current flags are read first so that the write back adds IFF_UP and keeps the
            // others.
            if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
                return -1;
            }
            ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
            return ioctl(fd, SIOCSIFFLAGS, &ifr) == 0 ? 0 : -1;
        });
    });
}

// Interfaces are set up in a network namespace of a child's own, so the
// machine's stay as they are.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "odds/netif.hpp"
#include "sdk/test/support.hpp"

namespace {

// Asks the kernel directly with a socket of its own, so the checks do not rely on the code under
// test. ifname must be shorter than IFNAMSIZ, as strcpy does not check.
bool
read_back (const char *ifname, unsigned long request, struct ifreq *ifr)
{
    memset(ifr, 0, sizeof(*ifr));
    strcpy(ifr->ifr_name, ifname);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const bool ok = fd >= 0 && ioctl(fd, request, ifr) == 0;
    close(fd);
    return ok;
}

// Returns host byte order, the order netif_setip takes, so the two compare directly.
uint32_t
in_addr_of (const struct sockaddr &sa)
{
    struct sockaddr_in sin;
    memcpy(&sin, &sa, sizeof(sin));
    return ntohl(sin.sin_addr.s_addr);
}

// Runs in a child because unshare moves the calling process itself into the new namespace. The
// child's result names the step that failed: 10 and 11 are the set-up, 1 to 4 the calls under
// test, 0 is success.
TEST(Netif, SetsTheAddressAndBringsTheInterfaceUp)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a network namespace needs root";
    }
    const int rc = sdk::test::in_child([] {
        if (unshare(CLONE_NEWNET) != 0) {
            return 10;
        }
        struct ifreq ifr;
        if (!read_back("lo", SIOCGIFFLAGS, &ifr) || (ifr.ifr_flags & IFF_UP)) {
            return 11;    // a new namespace's loopback starts down
        }
        if (netif_up("lo") != 0 || !read_back("lo", SIOCGIFFLAGS, &ifr) ||
            !(ifr.ifr_flags & IFF_UP)) {
            return 1;
        }
        const uint32_t ip = 0xA9FE0101, mask = 0xffffff00;    // 169.254.1.1/24
        if (netif_setip("lo", ip, mask) != 0) {
            return 2;
        }
        if (!read_back("lo", SIOCGIFADDR, &ifr) || in_addr_of(ifr.ifr_addr) != ip) {
            return 3;
        }
        if (!read_back("lo", SIOCGIFNETMASK, &ifr) || in_addr_of(ifr.ifr_netmask) != mask) {
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(Netif, UnknownAndOverlongNamesAreRefused)
{
    errno = 0;
    EXPECT_EQ(netif_up("nosuchif0"), -1);
    // ENODEV comes from the ioctl, so this also shows that errno outlives the closing of the
    // socket.
    EXPECT_EQ(errno, ENODEV);
    // Longer than an interface name: refused, not cut to another name.
    EXPECT_EQ(netif_up("lo-and-a-much-longer-tail"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(netif_setip(nullptr, 0, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

}    // namespace

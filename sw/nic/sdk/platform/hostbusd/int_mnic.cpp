// The card's internal management interface, addressed by where the server
// placed the management device.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "odds/netif.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

constexpr char INT_MNIC[] = "int_mnic0";
// The kernel's, not the card root's: the interface is the system's own.
constexpr char INT_MNIC_SYSFS[] = "/sys/class/net/int_mnic0";
constexpr uint32_t LINK_LOCAL_BASE = 0xA9FE0001;    // 169.254.0.1
constexpr uint32_t NETMASK_24 = 0xFFFFFF00;

}    // namespace

// Needs the vendor id in the record, as the device is looked up by it. Without a management device
// on the port nothing happens; while the interface is missing it only logs, and a later call can
// still configure it.
void
config_int_mnic (int port)
{
    const uint16_t vendorid = pciemgrenv_get()->params.vendorid;
    const pciehwdev_t *dev = pciehwdev_get_by_id(port, vendorid, PCIEHDEVICE_MGMT_ID);
    if (dev == nullptr) {
        return;
    }
    const uint16_t bdf = pciehwdev_get_hostbdf(dev);
    if (access(INT_MNIC_SYSFS, R_OK) != 0) {
        pciesys_loginfo("%s not yet present\n", INT_MNIC);
        return;
    }
    // The bus is the upper byte of the bus/device/function number: 0x0300 gives bus 3.
    const uint32_t bus = (bdf >> 8) & 0xff;
    // The bus becomes the third octet: bus 3 gives 0xA9FE0301, which is 169.254.3.1.
    const uint32_t ip = LINK_LOCAL_BASE | (bus << 8);
    pciesys_loginfo("config %s 0x%08x nm 0x%08x\n", INT_MNIC, ip, NETMASK_24);
    if (netif_setip(INT_MNIC, ip, NETMASK_24) < 0) {
        pciesys_logerror("netif_setip %s ip 0x%08x nm 0x%08x: %s\n", INT_MNIC, ip, NETMASK_24,
                         strerror(errno));
    }
    // Tried even if setting the address failed; both failures are logged and neither reaches the
    // caller.
    if (netif_up(INT_MNIC) < 0) {
        pciesys_logerror("netif_up %s failed: %s\n", INT_MNIC, strerror(errno));
    }
}

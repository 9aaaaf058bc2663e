// "int_mnic0" addressed by the management device's host bus, in a network
// and mount namespace of a child's own with a dummy interface (or one end
// of a veth pair where the kernel has no dummy interfaces).
#include <sched.h>
#include <sys/mount.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "../handlers.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgr_wire.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd_fixture.hpp"
#include "pcieport/portmap.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace hostbusd_test;

// Its own network and a sysfs that shows it; false when they cannot be had.
bool
own_network (void)
{
    return unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

std::string
command_output (const char *cmd)
{
    std::string out;
    FILE *p = popen(cmd, "r");
    std::array<char, 256> buf;
    while (p && fgets(buf.data(), buf.size(), p)) {
        out += buf.data();
    }
    if (p) {
        pclose(p);
    }
    return out;
}

// The management device on host port 0, finalized, then its bus moved.
void
management_device_on_bus (uint8_t bus)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->params.cap_gen = 3;
    env->params.cap_width = 4;
    env->params.vendorid = 0x1dd8;
    portmap_init();
    const pciemgr_port_spec_t spec = {0, 0, 3, 4};
    portmap_addhost(&spec);
    pciehdevice_init();
    pciehdev_open(&env->params);
    pciemgr_msg_t *msg = pmmsg_alloc(PMMSG_DEVRES_ADD, PMMSG_DEVRES_LEN);
    pciehdevice_resources_s res = {};
    res.type = PCIEHDEVICE_MGMTETH;
    strcpy(res.pfres.name, "mnic0");
    res.pfres.lifc = 1;
    res.pfres.intrc = 1;
    memcpy(msg->data + 4, &res, sizeof(res));
    hostbusd_request(msg);
    msg = pmmsg_alloc(PMMSG_FINALIZE, 4);
    hostbusd_request(msg);
    pciehw_event_buschg(0, bus);
}

TEST_F(HostbusdTest, BusChangeAddressesIntMnicByTheHostBus)
{
    const int status = sdk::test::in_child([] {
        if (!own_network()) {
            return 77;
        }
        if (system("ip link add int_mnic0 type dummy 2>/dev/null") != 0 &&
            system("ip link add int_mnic0 type veth peer name int_mnic0p") != 0) {
            return 78;
        }
        management_device_on_bus(0x23);
        config_int_mnic(0);
        const std::string out = command_output("ip -4 addr show int_mnic0");
        if (out.find("inet 169.254.35.1/24") == std::string::npos) {
            return 1;
        }
        return out.find(",UP") != std::string::npos ? 0 : 2;
    });
    if (status == 77 || status == 78) {
        GTEST_SKIP() << "no network namespace with an interface of its own here";
    }
    EXPECT_EQ(status, 0);
}

TEST_F(HostbusdTest, WithoutTheInterfaceOnlyTheInfoLine)
{
    const int status = sdk::test::in_child([] {
        if (!own_network()) {
            return 77;
        }
        management_device_on_bus(0x23);
        g_lines.clear();
        config_int_mnic(0);
        return g_lines.size() == 1 && logged("I int_mnic0 not yet present\n") ? 0 : 1;
    });
    if (status == 77) {
        GTEST_SKIP() << "no network namespace here";
    }
    EXPECT_EQ(status, 0);
}

}    // namespace

// Port 0 of the card with an Ethernet function on it, served as the PCIe
// manager serves it (port and device service polled by the test's
// process), and a host side that powers it on and enumerates it in a
// process of its own. The commands then run against a live link.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "card_regs.hpp"
#include "catalog_dir.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostside/host.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesvc.hpp"

namespace hostbusctl_test {

constexpr int LINK_PORT = 0;
constexpr uint16_t LINK_VENDOR = 0x1ab0;
constexpr uint64_t ETH_REGS = 0x13f000000;

inline void
manager_port_event (pcieport_event_t *ev, void *)
{
    if (ev->type == PCIEPORT_EVENT_HOSTUP) {
        pciehw_event_hostup(int(ev->port), int(ev->link.gen), int(ev->link.width),
                            ev->link.lnksta2, ev->link.phylsta);
    } else if (ev->type == PCIEPORT_EVENT_HOSTDN) {
        pciehw_event_hostdn(int(ev->port));
    } else if (ev->type == PCIEPORT_EVENT_BUSCHG) {
        pciehw_event_buschg(int(ev->port), ev->buschg.secbus);
    }
}

class HostLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_clear();
        pciemgr_params_t params{};
        params.cap_gen = 4;
        params.cap_width = 16;
        params.vendorid = LINK_VENDOR;
        ASSERT_EQ(pciehdev_open(&params), 0);
        pciehdevice_init();
        const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 0);
        ASSERT_EQ(pciehdev_add(pciehdevice_new(&eth)), 0);
        ASSERT_EQ(pciehdev_finalize(LINK_PORT), 0);
        ASSERT_EQ(pcieport_register_event_handler(manager_port_event, nullptr), 0);
        ASSERT_EQ(pcieport_open(LINK_PORT, 3), 0);
        ASSERT_EQ(pcieport_hostconfig(LINK_PORT, &params), 0);
        ASSERT_EQ(pcieport_crs_off(LINK_PORT), 0);
        pciesvc_params_t svc{};
        svc.port = LINK_PORT;
        svc.flags = PCIESVC_POLL;
        ASSERT_EQ(pciesvc_init(&svc), 0);
    }
    void TearDown() override
    {
        pciesvc_shut(LINK_PORT);
        pcieport_close(LINK_PORT);
        pcieport_register_event_handler(nullptr, nullptr);
        pciehdev_close();
    }

    static void serve()
    {
        pcieport_poll(LINK_PORT);
        pciesvc_poll(LINK_PORT);
    }

    // Runs fn as the host in a process of its own while this one serves
    // the card: fn's status.
    template <typename Fn>
    static int as_host(Fn fn)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            pciehdev_close();
            _exit(fn());
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            serve();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Powers the port on (the root port taking up to gen, 0: any) and
    // enumerates it; the link stays up after.
    static void bring_up(uint8_t secbus = 3, int gen = 0)
    {
        hostside::config_s cfg;
        cfg.secbus = secbus;
        cfg.gen = gen;
        ASSERT_EQ(as_host([&] {
                      hostside::host h(cfg);
                      return h.power_on() == hostside::OK && h.enumerate() == hostside::OK ? 0 : 1;
                  }),
                  0);
    }

    static void power_off()
    {
        ASSERT_EQ(as_host([] { return hostside::host({}).power_off() == hostside::OK ? 0 : 1; }), 0);
    }

    catalog_dir catalog_{{{0, LINK_PORT, 4, 16}, {1, 1, 4, 16}}};
};

}    // namespace hostbusctl_test

// The card's half of a port for tests of the host side and its drivers: a device tree with
// an Ethernet PF (two VFs), a management function and a debug device
// loaded, the port opened and configured, its service polled, and the port
// and device events handled as the PCIe manager handles them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/sample_device_record.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesvc.hpp"

namespace hosttest {

constexpr int PORT = 0;
constexpr uint16_t VENDOR = 0x1ab0;
constexpr uint64_t ETH_REGS = 0x13f000000;    // the PF's command page
constexpr uint64_t DEBUG_REGS = 0x13f100000;

inline std::vector<pciehdev_eventdata_s> g_device_events;

// What the manager does with the port's events.
inline void
port_event (pcieport_event_t *ev, void *)
{
    switch (ev->type) {
    case PCIEPORT_EVENT_HOSTUP:
        pciehw_event_hostup(int(ev->port), int(ev->link.gen), int(ev->link.width),
                            ev->link.lnksta2, ev->link.phylsta);
        break;
    case PCIEPORT_EVENT_HOSTDN:
        pciehw_event_hostdn(int(ev->port));
        break;
    case PCIEPORT_EVENT_BUSCHG:
        pciehw_event_buschg(int(ev->port), ev->buschg.secbus);
        break;
    default:
        break;
    }
}

class CardSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_device_events.clear();
        pciemgr_params_t params{};
        params.cap_gen = 4;
        params.cap_width = 16;
        params.vendorid = VENDOR;
        params.subvendorid = VENDOR;
        params.subdeviceid = 0x4001;
        ASSERT_EQ(pciehdev_open(&params), 0);
        pciehdevice_init();
        pciehdev_register_event_handler(
            [](const pciehdev_eventdata_s *evd) { g_device_events.push_back(*evd); });
        const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 2);
        const auto mgmt = sample_device_record(PCIEHDEVICE_MGMTETH, "mgmt0", 0, 0);
        const auto dbg = sample_device_record(PCIEHDEVICE_DEBUG, "debug0", DEBUG_REGS, 0);
        for (const auto *res : {&eth, &mgmt, &dbg}) {
            ASSERT_EQ(pciehdev_add(pciehdevice_new(res)), 0);
        }
        ASSERT_EQ(pciehdev_finalize(PORT), 0);
        ASSERT_EQ(pcieport_register_event_handler(port_event, nullptr), 0);
        ASSERT_EQ(pcieport_open(PORT, 3), 0);
        ASSERT_EQ(pcieport_hostconfig(PORT, &params), 0);
        ASSERT_EQ(pcieport_crs_off(PORT), 0);
        pciesvc_params_t svc{};
        svc.port = PORT;
        svc.flags = PCIESVC_POLL;
        ASSERT_EQ(pciesvc_init(&svc), 0);
    }
    void TearDown() override
    {
        pciesvc_shut(PORT);
        pcieport_close(PORT);
        pcieport_register_event_handler(nullptr, nullptr);
        pciehdev_close();
    }

    // One pass of the manager's loop.
    static void poll()
    {
        pcieport_poll(PORT);
        pciesvc_poll(PORT);
        pciesvc_notify_intr(PORT);
    }

    // Runs fn as the host, in a process of its own, while this one serves
    // it; fn's exit status (0 when all went well).
    template <typename Fn>
    static int as_host(Fn fn)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            pciehdev_close();    // the host sees the card only through the shared files
            _exit(fn());
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            poll();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}    // namespace hosttest

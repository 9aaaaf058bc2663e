// The card's half of a port for tests of the host side and its drivers:
// a port served as the PCIe manager serves it (`serve_port`, `poll_port`,
// `as_host_of`) and the fixture `CardSide` with an Ethernet PF (two VFs),
// a management function and a debug device loaded, the port and device
// events handled as the PCIe manager handles them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/sample_device_record.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesvc.hpp"

// A check inside as_host's function (a child process): reports the line
// that failed as the child's exit status.
#define HOST_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "host check failed: %s\n", #cond);                                     \
            return __LINE__ % 256;                                                                 \
        }                                                                                          \
    } while (0)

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

// The card's half of a port as the PCIe manager serves it: the device tree
// opened with params, the devices loaded and finalized, the port
// configured with its configuration retry off, its service polled; the
// device events go to on_event when one is given.
inline void
serve_port (int port, const pciemgr_params_t &params,
            std::initializer_list<const pciehdevice_resources_s *> devices,
            void (*on_event)(const pciehdev_eventdata_s *) = nullptr)
{
    ASSERT_EQ(pciehdev_open(&params), 0);
    pciehdevice_init();
    if (on_event) {
        pciehdev_register_event_handler(on_event);
    }
    for (const auto *res : devices) {
        ASSERT_EQ(pciehdev_add(pciehdevice_new(res)), 0);
    }
    ASSERT_EQ(pciehdev_finalize(port), 0);
    ASSERT_EQ(pcieport_register_event_handler(port_event, nullptr), 0);
    ASSERT_EQ(pcieport_open(port, 3), 0);
    ASSERT_EQ(pcieport_hostconfig(port, &params), 0);
    ASSERT_EQ(pcieport_crs_off(port), 0);
    pciesvc_params_t svc{};
    svc.port = uint32_t(port);
    svc.flags = PCIESVC_POLL;
    ASSERT_EQ(pciesvc_init(&svc), 0);
}

inline void
stop_serving_port (int port)
{
    pciesvc_shut(port);
    pcieport_close(port);
    pcieport_register_event_handler(nullptr, nullptr);
    pciehdev_close();
}

// One pass of the manager's loop: the port's events, then its service.
inline void
poll_port (int port)
{
    pcieport_poll(port);
    pciesvc_poll(port);
}

// Runs fn as the host, in a process of its own, while this one serves the
// port; fn's exit status (0 when all went well).
template <typename Fn>
int
as_host_of (int port, Fn fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        pciehdev_close();    // the host sees the card only through the shared files
        _exit(fn());
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        poll_port(port);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 2);
        const auto mgmt = sample_device_record(PCIEHDEVICE_MGMTETH, "mgmt0", 0, 0);
        const auto dbg = sample_device_record(PCIEHDEVICE_DEBUG, "debug0", DEBUG_REGS, 0);
        serve_port(PORT, params, {&eth, &mgmt, &dbg},
                   [](const pciehdev_eventdata_s *evd) { g_device_events.push_back(*evd); });
    }
    void TearDown() override { stop_serving_port(PORT); }

    static void poll() { poll_port(PORT); }
    template <typename Fn>
    static int as_host(Fn fn)
    {
        return as_host_of(PORT, fn);
    }
};

}    // namespace hosttest

// The host side against the card's half of a port: the host in a process
// of its own, the card's service and port polled by the test's process.
#include "hostside/host.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "hostside/card_side.hpp"
#include "cardsim/card.hpp"
#include "pcieport/port_sim.hpp"
#include "pciesvc/cfg_queue.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace {

using namespace hosttest;
using hostside::host;

// A value that neither untouched memory nor an all-ones failed read would be expected to give.
constexpr uint32_t DEVCMD_SIGNATURE = 0x44455649;

// Looks at card memory by its physical address, past the BARs, so a test can check where a host's
// access really landed.
template <typename T>
T *
card_at (uint64_t pa)
{
    return reinterpret_cast<T *>(cardsim::card::instance()->phys(pa, sizeof(T)));
}

// The types in order of arrival; an index here is the same index in g_device_events. The list
// fills in the test's process, since that one polls.
std::vector<uint32_t>
event_types (void)
{
    std::vector<uint32_t> types;
    for (const auto &e : g_device_events) {
        types.push_back(e.evtype);
    }
    return types;
}

class HostSide : public CardSide {};

// Follows accesses from host addresses to card memory, for the PF, a VF and the doorbell BAR. The
// child reports through HOST_CHECK and its exit status; what reached the card is checked
// afterwards in the parent.
TEST_F(HostSide, EnumeratesTheFunctionsAndReachesCardMemoryThroughTheirBars)
{
    *card_at<uint32_t>(ETH_REGS) = DEVCMD_SIGNATURE;
    const int rc = as_host([] {
        host h({});
        HOST_CHECK(h.power_on() == hostside::OK);
        HOST_CHECK(h.enumerate() == hostside::OK);
        const auto *pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID);
        HOST_CHECK(pf && h.find(VENDOR, PCIEHDEVICE_MGMT_ID));
        HOST_CHECK(h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID) == nullptr);
        HOST_CHECK(pf->bars.size() == 2 && pf->totalvfs == 2);
        HOST_CHECK(pf->bars[0].index == 0 && pf->bars[0].size == PCIEHDEVICE_REGS_BAR_SIZE);
        HOST_CHECK(pf->bars[1].index == 2 && pf->bars[1].size == PCIEHBAR_DB_PAGE);
        // Copied out before vf_enable, which adds to functions() and may move the entry pf points
        // at.
        const uint64_t bar0 = pf->bars[0].addr, bar2 = pf->bars[1].addr;
        const uint16_t pf_bdf = pf->bdf;

        HOST_CHECK(h.vf_enable(pf_bdf, 2) == hostside::OK);
        const auto *vf0 = h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID, 0);
        const auto *vf1 = h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID, 1);
        HOST_CHECK(vf0 && vf1 && !h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID, 2));
        HOST_CHECK(vf0->bars.size() == 2 && vf0->bars[0].size == PCIEHDEVICE_REGS_BAR_SIZE);
        // The VFs' BAR 0 copies lie back to back, one BAR size apart.
        HOST_CHECK(vf1->bars[0].addr == vf0->bars[0].addr + PCIEHDEVICE_REGS_BAR_SIZE);

        uint64_t v = 0;
        HOST_CHECK(h.mem_read(bar0, 4, &v) == hostside::OK && v == DEVCMD_SIGNATURE);
        HOST_CHECK(h.mem_write(bar0 + 2048, 4, 0xc0ffee) == hostside::OK);
        HOST_CHECK(h.mem_write(vf1->bars[0].addr + 8, 8, 0x1122334455667788) == hostside::OK);
        // The offset is 3 << 6 | 2 << 3 = 0xc0 + 0x10 = 0xd0; the same 2 and 3 go to
        // asic_hostdb_addr below, with the PF's lif 65.
        HOST_CHECK(h.mem_write(bar2 + (3 << 6 | 2 << 3), 4, 0x1234) == hostside::OK);
        // Still inside BAR 0, whose MSI-X table starts at 0x6000, but nothing answers at this
        // offset, so the read fails and leaves all ones.
        HOST_CHECK(h.mem_read(bar0 + 4096, 4, &v) == hostside::UNSUPPORTED && v == ~0ull);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(*card_at<uint32_t>(ETH_REGS + 2048), 0xc0ffeeu);
    // The PF's page is the first at ETH_REGS and VF 0's the second, so VF 1's begins 2 * 4096
    // bytes in.
    EXPECT_EQ(*card_at<uint64_t>(ETH_REGS + 2 * 4096 + 8), 0x1122334455667788u) << "VF 1's page";
    EXPECT_EQ(*card_at<uint32_t>(sdk::asic::pd::asic_hostdb_addr(65, 2, 3)), 0x1234u);
    ASSERT_EQ(event_types(), (std::vector<uint32_t>{PCIEHDEV_EV_HOSTUP, PCIEHDEV_EV_MGMTCHG,
                                                    PCIEHDEV_EV_SRIOV_NUMVFS}));
    EXPECT_EQ(g_device_events[2].lif, 65u);
    EXPECT_EQ(g_device_events[2].numvfs, 2u);
}

// Resets the PF while two VFs are enabled, then checks both views: the host finds its BARs working
// and the VFs gone, and the card gets a reset event followed by a VF count of zero.
TEST_F(HostSide, AFunctionLevelResetTellsWhichLifsAndTheHostPutsTheBarsBack)
{
    *card_at<uint32_t>(ETH_REGS) = DEVCMD_SIGNATURE;
    const int rc = as_host([] {
        host h({});
        HOST_CHECK(h.power_on() == hostside::OK && h.enumerate() == hostside::OK);
        const uint16_t pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID)->bdf;
        const uint64_t bar0 = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID)->bars[0].addr;
        HOST_CHECK(h.vf_enable(pf, 2) == hostside::OK);
        const uint16_t vf = h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID)->bdf;
        // A mark in the VF's configuration space; reading 0 there after the second vf_enable
        // proves that the VF was reset and not merely hidden.
        HOST_CHECK(h.cfg_write(vf, 0x3c, 1, 0x5a) == hostside::OK);    // its interrupt line
        HOST_CHECK(h.flr(pf) == hostside::OK);
        uint32_t ids = 0, devctl = 0, line = 0;
        HOST_CHECK(h.cfg_read(vf, 0, 4, &ids) == hostside::UNSUPPORTED);    // VFs went with it
        HOST_CHECK(h.cfg_read(pf, PCIEHCFG_DEVCTL, 2, &devctl) == hostside::OK);
        HOST_CHECK((devctl & PCIEHCFG_DEVCTL_FLR) == 0);
        uint64_t v = 0;
        // Works at the old address only because flr() has put the BARs and the command register
        // back.
        HOST_CHECK(h.mem_read(bar0, 4, &v) == hostside::OK && v == DEVCMD_SIGNATURE);
        HOST_CHECK(h.find(VENDOR, PCIEHDEVICE_ETH_VF_ID) == nullptr);
        HOST_CHECK(h.vf_enable(pf, 2) == hostside::OK);    // the VFs come back reset
        HOST_CHECK(h.cfg_read(vf, 0x3c, 1, &line) == hostside::OK && line == 0);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(event_types(),
              (std::vector<uint32_t>{PCIEHDEV_EV_HOSTUP, PCIEHDEV_EV_MGMTCHG,
                                     PCIEHDEV_EV_SRIOV_NUMVFS, PCIEHDEV_EV_RESET,
                                     PCIEHDEV_EV_SRIOV_NUMVFS, PCIEHDEV_EV_SRIOV_NUMVFS}));
    const pciehdev_eventdata_s &reset = g_device_events[3];
    EXPECT_EQ(reset.size, PCIEHDEV_RSTTYPE_FLR);
    // The reset names one lif, the PF's own 65. The VFs are reported apart, by the event at index
    // 4 with numvfs 0.
    EXPECT_EQ(reset.lifb, 65u);
    EXPECT_EQ(reset.lifc, 1u);
    EXPECT_EQ(g_device_events[4].numvfs, 0u);
    EXPECT_EQ(pciehw_stats_get(PORT)->flr, 1u);
}

// A write to the debug device's BAR must do two things: land in card memory and raise an event
// carrying its BAR, offset, size, local address and data. Here offset 0x40 becomes 0x13f100000 +
// 0x40 = 0x13f100040.
TEST_F(HostSide, WritesToANotifyRegionReachTheOwnerAsMemwrEvents)
{
    const int rc = as_host([] {
        host h({});
        HOST_CHECK(h.power_on() == hostside::OK && h.enumerate() == hostside::OK);
        const auto *dbg = h.find(VENDOR, PCIEHDEVICE_DEBUG_ID);
        HOST_CHECK(dbg && h.mem_write(dbg->bars[0].addr + 0x40, 4, 0xabcd) == hostside::OK);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    poll();    // the write may have come after the last pass
    ASSERT_EQ(event_types(), (std::vector<uint32_t>{PCIEHDEV_EV_HOSTUP, PCIEHDEV_EV_MGMTCHG,
                                                    PCIEHDEV_EV_MEMWR_NOTIFY}));
    const pciehdev_eventdata_s &wr = g_device_events[2];
    EXPECT_EQ(wr.baridx, 0);
    EXPECT_EQ(wr.baroffset, 0x40u);
    EXPECT_EQ(wr.size, 4u);
    EXPECT_EQ(wr.localpa, DEBUG_REGS + 0x40);
    EXPECT_EQ(wr.data, 0xabcdu);
    EXPECT_EQ(*card_at<uint32_t>(DEBUG_REGS + 0x40), 0xabcdu);
}

// Both accesses after power off must fail on the port's state, before anything is posted or
// matched.
TEST_F(HostSide, PowerOffTakesTheHostDownAndTheBarsAway)
{
    const int rc = as_host([] {
        host h({});
        HOST_CHECK(h.power_on() == hostside::OK && h.enumerate() == hostside::OK);
        // Saved now, because power_off empties functions() and the address could not be looked up
        // afterwards.
        const uint64_t bar0 = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID)->bars[0].addr;
        HOST_CHECK(h.power_off() == hostside::OK && h.functions().empty());
        uint64_t v = 0;
        uint32_t ids = 0;
        HOST_CHECK(h.mem_read(bar0, 4, &v) == hostside::NO_LINK);
        HOST_CHECK(h.cfg_read(0, 0, 4, &ids) == hostside::NO_LINK);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(event_types(), (std::vector<uint32_t>{PCIEHDEV_EV_HOSTUP, PCIEHDEV_EV_MGMTCHG,
                                                    PCIEHDEV_EV_HOSTDN}));
}

TEST_F(HostSide, ConfigurationRetryIsAskedAgainUntilTheDeadline)
{
    pciemgr_params_t params = *pciehw_get_params();
    // serve_port turned the retry off; configuring the port anew brings it back, so the service
    // answers each access with a retry.
    ASSERT_EQ(pcieport_hostconfig(PORT, &params), 0);    // retry on again
    const int rc = as_host([] {
        // Powered on by a separate host with the default timeout. The port's state is not kept in
        // the host object, so the second one finds the link up and can use a short deadline.
        HOST_CHECK(host({}).power_on() == hostside::OK);
        hostside::config_s cfg;
        cfg.timeout = std::chrono::milliseconds(50);
        host h(cfg);
        uint32_t ids = 0;
        // At least one retry answer has to arrive within the 50 ms, or the result would be
        // TIMEOUT. ids keeps the all ones set before the post.
        HOST_CHECK(h.cfg_read(0, 0, 4, &ids) == hostside::RETRY_EXPIRED && ids == ~0u);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(HostSide, NobodyPollingIsACompletionTimeoutAndFreesTheSlot)
{
    // Host and card share this one thread, so power_on would wait for a poll that nobody makes.
    // The port is powered directly and polled once by hand to bring the host up.
    ASSERT_EQ(pcieport::sim::host_power(PORT, true), 0);
    ASSERT_GT(pcieport_poll(PORT), 0);
    hostside::config_s cfg;
    cfg.timeout = std::chrono::milliseconds(5);
    host h(cfg);
    uint32_t ids = 0;
    // CFGQ_DEPTH + 1 reads in a row: if a timed-out read kept its slot, the last would find none
    // free and not end in TIMEOUT.
    for (uint32_t i = 0; i <= pciesvc::CFGQ_DEPTH; i++) {    // more than the queue holds
        ASSERT_EQ(h.cfg_read(0x100, 0, 4, &ids), hostside::TIMEOUT);
    }
    EXPECT_EQ(pciesvc_poll(PORT), 0) << "nothing left waiting";
}

}    // namespace

/*
 * Drives the port model from both sides and checks the events, the shared record and the registers
 * that result. The fixture opens one port as gen4 x16 and registers a handler that copies events
 * into seen_. A test changes the host's side through the sim calls, then polls, since most changes
 * are reported by the next poll. The fixture's poll() empties seen_ first, so what it returns
 * belongs to that poll alone, and the full events stay there for closer checks until the next one.
 */
#include "hostbus/pciemgr_params.hpp"
#include "pcieport/pcieport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "pcieport/card_file.hpp"
#include "pcieport/port_sim.hpp"
#include "pcieport/portcfg.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/support.hpp"

using namespace pcieport;

namespace {

constexpr int PORT = 1;
constexpr uint16_t VENDOR = 0x1dd8;

// The parameters' leading fields as the PCIe manager lays them out: cap_gen,
// cap_width, vendor id, and the clock frequency at 8.
// What the port offers; every other parameter is 0.
pciemgr_params_t
offer (uint8_t gen, uint8_t width, uint32_t clock_freq = 0)
{
    pciemgr_params_t p = {};
    p.cap_gen = gen;
    p.cap_width = width;
    p.vendorid = VENDOR;
    p.clock_freq = clock_freq;
    return p;
}

// Keeps whole events, so that a test can compare the sequence of types first and then look into a
// single event's fields.
struct seen_s {
    std::vector<pcieport_event_t> events;
    std::vector<uint32_t> types() const
    {
        std::vector<uint32_t> t;
        for (const auto &e : events) {
            t.push_back(e.type);
        }
        return t;
    }
};

class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        callrecord::reset();
        // Mode 3 sets the record up afresh. Records outlive a close, so with a mode that takes
        // over, counts from an earlier test would carry into this one.
        ASSERT_EQ(pcieport_open(PORT, 3), 0);
        configure(4, 16);
        ASSERT_EQ(pcieport_register_event_handler(
                      [](pcieport_event_t *ev, void *arg) {
                          // The lambda captures nothing, as it must to convert to a plain function
                          // pointer; the collector comes in through `arg`. The event is copied
                          // because the handler is only lent a pointer.
                          static_cast<seen_s *>(arg)->events.push_back(*ev);
                      },
                      &seen_),
                  0);
    }
    void TearDown() override
    {
        // The handler goes before the port is closed, so no event can reach seen_ once the fixture
        // is being destroyed.
        pcieport_register_event_handler(nullptr, nullptr);
        pcieport_close(PORT);
        callrecord::reset();
    }
    void configure(uint8_t gen, uint8_t width)
    {
        const pciemgr_params_t p = offer(gen, width, 833);
        ASSERT_EQ(pcieport_hostconfig(PORT, &p), 0);
    }
    std::vector<uint32_t> poll()
    {
        seen_.events.clear();
        // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
        // has one to return.
        EXPECT_GE(pcieport_poll(PORT), 0);
        return seen_.types();
    }
    // Refers to the record in the shared table and not to a copy, so each use sees the current
    // values.
    pcieport_t &rec() { return pcieport_info_get_or_map(1)->pcieport[PORT]; }

    seen_s seen_;
};

// The vectors are compared element by element, so the order of the events is tested along with
// their presence. Coming up has three events and going down two: there is no counterpart to MACUP.
const std::vector<uint32_t> UP = {PCIEPORT_EVENT_MACUP, PCIEPORT_EVENT_LINKUP, PCIEPORT_EVENT_HOSTUP};
const std::vector<uint32_t> DOWN = {PCIEPORT_EVENT_HOSTDN, PCIEPORT_EVENT_LINKDN};

TEST_F(PortTest, PowerOnTrainsTheLinkAndPowerOffTakesItDown)
{
    // The port is configured but the host has no power yet, so the record is down and there is
    // nothing to report.
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(rec().state, PCIEPORTST_DOWN);
    EXPECT_EQ(pcieport_is_accessible(PORT), 0);

    ASSERT_EQ(sim::host_power(PORT, true, 3, 8, true), 0);
    EXPECT_EQ(poll(), UP);
    // Index 2 is HOSTUP, the last event of UP.
    const pcieport_event_t &hostup = seen_.events[2];
    EXPECT_EQ(hostup.port, static_cast<uint32_t>(PORT));
    EXPECT_EQ(hostup.link.gen, 3u);
    EXPECT_EQ(hostup.link.width, 8u);
    EXPECT_EQ(hostup.link.reversed, 1u);
    EXPECT_EQ(rec().state, PCIEPORTST_UP);
    EXPECT_EQ(rec().macup, 1u);
    EXPECT_EQ(pcieport_is_accessible(PORT), 1);
    EXPECT_TRUE(poll().empty()) << "nothing changed";

    int gen = 0, width = 0;
    portcfg_read_genwidth(PORT, &gen, &width);
    EXPECT_EQ(gen, 3);
    EXPECT_EQ(width, 8);
    uint16_t detected = 0, active = 0;
    ASSERT_EQ(pcieport_get_lanes(PORT, &detected, &active), 0);
    // The port detects all 16 lanes although the host trains only 8, and the active mask covers
    // just those: eight low bits are 0x00FF.
    EXPECT_EQ(detected, 0xFFFF);
    EXPECT_EQ(active, 0x00FF);

    ASSERT_EQ(sim::host_power(PORT, false), 0);
    EXPECT_EQ(poll(), DOWN);
    EXPECT_EQ(rec().state, PCIEPORTST_DOWN);
    portcfg_read_genwidth(PORT, &gen, &width);
    // With the link down the generation reads back as 0, not as the last one negotiated.
    EXPECT_EQ(gen, 0);

    // Each MAC-up is a new reset generation.
    ASSERT_EQ(sim::host_power(PORT, true), 0);
    EXPECT_EQ(poll(), UP);
    EXPECT_EQ(rec().macup, 2u);
    EXPECT_EQ(rec().hostdn_events, 1u);
}

TEST_F(PortTest, LinkNegotiatesDownToWhatBothSidesTake)
{
    // A host value of 0 sets no limit, so the first case trains at the port's own gen4 x16.
    // Otherwise the lower side wins for generation and width separately, and the width falls to a
    // power of two: 16 against 12 gives 8.
    const struct {
        uint8_t cap_gen, cap_width;
        int host_gen, host_width;
        uint32_t gen, width;
    } cases[] = {
        {4, 16, 0, 0, 4, 16},  {4, 16, 3, 8, 3, 8},  {2, 4, 4, 32, 2, 4},
        {4, 16, 4, 12, 4, 8},  {1, 1, 4, 16, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cap gen" << int(c.cap_gen) << "x" << int(c.cap_width)
                                        << " host gen" << c.host_gen << "x" << c.host_width);
        // Power goes off and is polled first, so that each case starts from a link that is down
        // and the later poll sees the whole UP sequence. The events of going down are dropped
        // here.
        ASSERT_EQ(sim::host_power(PORT, false), 0);
        poll();
        configure(c.cap_gen, c.cap_width);
        ASSERT_EQ(sim::host_power(PORT, true, c.host_gen, c.host_width), 0);
        ASSERT_EQ(poll(), UP);
        // Index 1 is LINKUP, which already carries the negotiated generation and width.
        EXPECT_EQ(seen_.events[1].link.gen, c.gen);
        EXPECT_EQ(seen_.events[1].link.width, c.width);
    }
}

TEST_F(PortTest, TheHostSettingTheSecondaryBusIsABusChange)
{
    ASSERT_EQ(sim::host_power(PORT, true), 0);
    poll();
    // Writes the byte in configuration space as the host's enumeration would; the next poll
    // notices the change.
    ASSERT_EQ(portcfg_writeb(PORT, PORTCFG_SECBUS, 0x23), 0);
    ASSERT_EQ(poll(), std::vector<uint32_t>{PCIEPORT_EVENT_BUSCHG});
    EXPECT_EQ(seen_.events[0].buschg.secbus, 0x23);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&seen_.events[0])[9], 0x23) << "at byte 9";
    // The same bus number is not reported twice while it stays set.
    EXPECT_TRUE(poll().empty());
    // PERST# resets the bridge: a new enumeration reports the bus again.
    sim::host_power(PORT, false);
    poll();
    EXPECT_EQ(portcfg_readb(PORT, PORTCFG_SECBUS), 0);
    sim::host_power(PORT, true);
    poll();
    // The number is the same as before, yet it counts as a change because the register went back
    // to 0 in between.
    ASSERT_EQ(portcfg_writeb(PORT, PORTCFG_SECBUS, 0x23), 0);
    EXPECT_EQ(poll(), std::vector<uint32_t>{PCIEPORT_EVENT_BUSCHG});
}

TEST_F(PortTest, PowerdownHoldsTheLinkDownUntilConfiguredAgain)
{
    sim::host_power(PORT, true);
    poll();
    // Cleared by hand because the events checked next come from pcieport_powerdown itself, without
    // a poll that would empty the list.
    seen_.events.clear();
    ASSERT_EQ(pcieport_powerdown(PORT), 0);
    EXPECT_EQ(seen_.types(), DOWN);
    EXPECT_TRUE(poll().empty()) << "the host's power does not bring it back";
    EXPECT_EQ(pcieport_is_accessible(PORT), 0);
    // The settings are the same as in SetUp: it is the act of configuring that releases the hold,
    // and the host's power, on all along, then brings the link up.
    configure(4, 16);
    EXPECT_EQ(poll(), UP);
}

TEST_F(PortTest, FaultsAreReportedWithTheirReason)
{
    // No host power is needed for a fault to be reported, and one poll uses it up.
    ASSERT_EQ(sim::fault(PORT, "rx elastic buffer overflow"), 0);
    ASSERT_EQ(poll(), std::vector<uint32_t>{PCIEPORT_EVENT_FAULT});
    EXPECT_STREQ(seen_.events[0].reason, "rx elastic buffer overflow");
    EXPECT_TRUE(poll().empty());
}

TEST_F(PortTest, AerErrorsCountAndStayUntilTheHostClearsThem)
{
    sim::host_power(PORT, true);
    poll();
    ASSERT_EQ(sim::aer_error(PORT, false, 14), 0);    // completion timeout
    ASSERT_EQ(sim::aer_error(PORT, true, 6), 0);      // bad TLP
    // The same error again: its status bit is already set and stays a single bit, while the
    // counter goes to 2.
    ASSERT_EQ(sim::aer_error(PORT, true, 6), 0);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_AER_UESTA), 1u << 14);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_AER_CESTA), 1u << 6);
    EXPECT_EQ(rec().err_uncorrectable, 1u);
    EXPECT_EQ(rec().warn_correctable, 2u);
    // The status is cleared by writing a one to the bit, so the value written is the bit to clear
    // and not the value wanted.
    ASSERT_EQ(portcfg_writed(PORT, PORTCFG_AER_CESTA, 1u << 6), 0);
    EXPECT_EQ(portcfg_readd(PORT, PORTCFG_AER_CESTA), 0u);
    EXPECT_EQ(rec().warn_correctable, 2u) << "counters outlive the status";
    // The status register has 32 bits, 0 to 31, so bit 32 is the first that does not exist.
    EXPECT_LT(sim::aer_error(PORT, true, 32), 0);
}

TEST_F(PortTest, RegistersFollowTheLink)
{
    // The link status registers repeat every 0x40000 per port.
    const uint64_t base = 0x40000ull * PORT;
    const auto sta_b = [&] { return sdk::lib::pal_reg_rd32(0x20102158 + base); };
    const auto sta_c = [&] { return sdk::lib::pal_reg_rd32(0x201020F8 + base); };
    EXPECT_EQ(sta_c(), 0x2u | 0x8u) << "training enabled, configuration retry on";
    sim::host_power(PORT, true);
    poll();
    // The low five bits hold the link state, 16, and bit 6 the gate, so the whole register reads
    // 0x50.
    EXPECT_EQ(sta_b(), 16u | 0x40u) << "L0, port gate open";
    EXPECT_EQ(sdk::lib::pal_reg_rd32(0x2010215C + base), 0x80u) << "PERST# deasserted, PHY up";
    // No port offset here: ports 0 to 3 share this register, and port 1 has bit 5 - 1 = 4.
    EXPECT_NE(sdk::lib::pal_reg_rd32(0x203002E0) & (1u << (5 - PORT)), 0u);
    ASSERT_EQ(pcieport_crs_off(PORT), 0);
    EXPECT_EQ(sta_c(), 0x2u);
    sim::host_power(PORT, false);
    poll();
    EXPECT_EQ(sta_b(), 0u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(0x2010215C + base), 0x400u) << "PHY in reset";
}

TEST_F(PortTest, BadPortsAndSettingsAreRefused)
{
    // One value just outside each end of the generations, a width of zero, and 24, which is within
    // range but no power of two.
    const pciemgr_params_t bad[] = {offer(0, 16), offer(5, 16), offer(4, 0), offer(4, 24)};
    for (const auto &p : bad) {
        EXPECT_LT(pcieport_hostconfig(PORT, &p), 0);
    }
    EXPECT_LT(pcieport_hostconfig(PORT, nullptr), 0);
    EXPECT_EQ(rec().cap_width, 16) << "a refused setting changes nothing";
    EXPECT_LT(pcieport_open(8, 3), 0);
    EXPECT_LT(pcieport_open(-1, 3), 0);
    EXPECT_LT(pcieport_poll(6), 0) << "not open";
    EXPECT_LT(pcieport_crs_off(6), 0);
    EXPECT_LT(pcieport_powerdown(6), 0);
    // The prepared failure is used up by one call, so the poll after it works again.
    callrecord::fail_next("pcieport_poll", -5);
    EXPECT_EQ(pcieport_poll(PORT), -5);
    EXPECT_GE(pcieport_poll(PORT), 0);
}

// Mode 1 only takes over a record that exists, mode 2 takes one over when it is there, and mode 3
// starts again whatever it finds. The MAC-up count tells them apart: it stays at 1 until mode 3
// sets it to 0.
TEST_F(PortTest, InitModesTakeOverOrSetUpTheRecord)
{
    sim::host_power(PORT, true);
    poll();
    EXPECT_LT(pcieport_open(5, 1), 0) << "inherit only: port 5 was never set up";
    pcieport_close(PORT);
    ASSERT_EQ(pcieport_open(PORT, 1), 0);
    EXPECT_EQ(rec().state, PCIEPORTST_UP);
    ASSERT_EQ(pcieport_open(PORT, 2), 0);
    EXPECT_EQ(rec().macup, 1u);
    ASSERT_EQ(pcieport_open(PORT, 3), 0);
    EXPECT_EQ(rec().macup, 0u);
    // The configuration is gone too, so after mode 3 a port has to be configured before it can
    // train.
    EXPECT_EQ(rec().config, 0u);
}

TEST_F(PortTest, TheTableReadsBackUnchangedInAnotherProcess)
{
    sim::host_power(PORT, true, 3, 4);
    poll();
    sim::recovery(PORT);
    const pcieport_info_t *info = pcieport_info_get_or_map(1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->magic, PCIEPORT_INFO_MAGIC);
    // The child maps the file afresh, as the health check's process does,
    // and reads the fields by their offsets.
    EXPECT_EQ(sdk::test::in_child([&] {
                  const auto *file = static_cast<const uint8_t *>(
                      map_card_file("/var/run/pcieport_data", sizeof(pcieport_info_t)));
                  if (file == nullptr || memcmp(file, info, sizeof(*info)) != 0) {
                      return 1;
                  }
                  // Records lie 2048 bytes apart, and the offsets are written as numbers on
                  // purpose: using the struct here would hide a change of layout.
                  const uint8_t *r = file + offsetof(pcieport_info_t, pcieport) + 2048 * PORT;
                  int32_t cap_gen, state;
                  uint32_t macup;
                  uint64_t ltssm;
                  memcpy(&cap_gen, r + 12, 4);
                  memcpy(&state, r + 48, 4);
                  memcpy(&ltssm, r + 248, 8);
                  memcpy(&macup, r + 728, 4);
                  return cap_gen == 4 && state == PCIEPORTST_UP && ltssm == 2 && macup == 1 ? 0 : 2;
              }),
              0);
}

}    // namespace

namespace {

// Runs one command and returns what it printed. The words are only pointers, so a caller keeps its
// strings alive during the call, as the test does with `port`.
std::string
dbg (std::vector<const char *> words)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(pcieport_dbg(static_cast<int>(words.size()), const_cast<char **>(words.data())), 0);
    return testing::internal::GetCapturedStdout();
}

TEST_F(PortTest, StatsShowAndClearKeepingTheResetGeneration)
{
    sim::host_power(PORT, true);
    poll();
    const std::string port = std::to_string(PORT);
    const std::string stats = dbg({"stats", port.c_str()});
    // Names are padded to 24 columns and followed by a space, so the 13 letters of hostup_events
    // leave 12 spaces before the value.
    EXPECT_NE(stats.find("hostup_events            1\n"), std::string::npos) << stats;
    EXPECT_EQ(stats.find("hostdn_events"), std::string::npos) << "zeros only with -a";
    EXPECT_NE(dbg({"stats", "-a", port.c_str()}).find("hostdn_events            0\n"),
              std::string::npos);
    dbg({"clear", port.c_str()});
    EXPECT_EQ(rec().hostup_events, 0u);
    EXPECT_EQ(rec().macup, 1u) << "the health check's reset generation stays";
    // Called directly, because the clear command always keeps the generation.
    pcieport_clearportstats(PORT, 1);
    EXPECT_EQ(rec().macup, 0u);
}

}    // namespace

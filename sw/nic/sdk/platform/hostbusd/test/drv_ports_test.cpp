// The user-mode driver and the ports, over the PCIe core's stand-ins.
#include <ev.h>

#include <cstring>

#include "../poll_periods.hpp"
#include "cardsim/card.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd_fixture.hpp"

namespace {

using namespace hostbusd_test;

// The period functions are checked on their own, then the driver in interrupt and polled mode,
// then the opening and closing of ports. Results are judged by the log lines the fixture captures
// and by the recorded calls, so cases restart the record where earlier calls would blur the count.
// DriverTest opens the device tree before each case and closes it after, and PortsTest builds on
// that.
struct period_case_s {
    bool poll_port;
    uint32_t poll_tm;
    double user;
    double ports;
};

TEST(PollPeriods, DevicesAtLeastEveryMillisecondPortsEveryTen)
{
    // 500 us is shorter than both limits and is used as it is. 500000 us is cut to 1 ms for the
    // devices and 10 ms for polled ports, but stays 0.5 s for ports on interrupts.
    const period_case_s cases[] = {
        {true, 0, 0.001, 0.01},
        {false, 0, 0.001, 0.0},    // no port timer
        {true, 500, 0.0005, 0.0005},
        {true, 500000, 0.001, 0.01},
        {false, 500000, 0.001, 0.5},
    };
    for (const period_case_s &c : cases) {
        SCOPED_TRACE(testing::Message() << c.poll_port << " " << c.poll_tm);
        EXPECT_DOUBLE_EQ(user_poll_period(c.poll_tm), c.user);
        EXPECT_DOUBLE_EQ(ports_poll_period(c.poll_port, c.poll_tm), c.ports);
    }
}

class DriverTest : public HostbusdTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it resets the whole environment, which would wipe
        // the parameters set below.
        HostbusdTest::SetUp();
        pciemgrenv_t *env = pciemgrenv_get();
        env->params.cap_gen = 3;
        env->params.cap_width = 4;
        env->params.initmode = 3;
        ASSERT_EQ(pciehdev_open(&env->params), 0);
    }
    void TearDown() override
    {
        pciehdev_close();
        HostbusdTest::TearDown();
    }
};

struct msi_case_s {
    uint8_t enabled_ports;
    size_t msis;    // notify and indirect
    const char *unused_line;
};

TEST_F(DriverTest, PortsAfterTheFirstEnabledOneGetMsiPairs)
{
    // Each port served takes two MSIs. Mask 0x5 gives 8 pairs, or 16, with the disabled ports 1
    // and 3 to 7 logged as unused; mask 0x1 gives just port 0's pair and no unused line.
    const msi_case_s cases[] = {
        {0x5, 16, "D intr_init unused port1 notify msgaddr"},
        {0x1, 2, nullptr},
    };
    pciemgrenv_t *env = pciemgrenv_get();
    for (const msi_case_s &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.enabled_ports));
        // The record and the lines start afresh for each mask, so the count and the missing
        // "unused" lines speak for this open alone.
        callrecord::log_start();
        g_lines.clear();
        env->enabled_ports = c.enabled_ports;
        ASSERT_EQ(drv_open(env), 0);
        EXPECT_TRUE(logged("I drv_open: using user\n"));
        EXPECT_EQ(callrecord::calls("pal_int_open_msi").size(), c.msis);
        if (c.unused_line) {
            EXPECT_TRUE(logged_part(c.unused_line));
            EXPECT_TRUE(logged_part("D intr_init unused port7 indirect msgaddr"));
            EXPECT_FALSE(logged_part("unused port0"));
            EXPECT_FALSE(logged_part("unused port2"));
        } else {
            EXPECT_FALSE(logged_part("unused"));
        }
        // A second open while the first still holds is refused with -16, which is -EBUSY on Linux.
        EXPECT_EQ(drv_open(env), -16);
        drv_close(env);
    }
}

TEST_F(DriverTest, InterruptFailureFallsBackToPolling)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    env->poll_tm = 500;
    // Only the next MSI open is made to fail, which is enough for the driver to give up
    // interrupts, yet drv_open() must still succeed.
    callrecord::fail_next("pal_int_open_msi", -1);
    ASSERT_EQ(drv_open(env), 0);
    EXPECT_TRUE(logged("I user_open: open_for_intr failed (-1), trying poll mode\n"));
    // 500 us is 0.0005 s, halfway between two values at three decimals, so either rounding is
    // accepted.
    EXPECT_TRUE(logged("I open_for_poll: enabled_ports 0x1 polltm 0.001\n") ||
                logged("I open_for_poll: enabled_ports 0x1 polltm 0.000\n"));
    EXPECT_GE(drv_poll(), 0);
    drv_close(env);
    // If the line has not been logged yet, the right side polls the closed driver, which must
    // return -1.
    EXPECT_TRUE(logged("E user_poll: not open\n") || drv_poll() == -1);
}

// Polled, the host's notify writes still wake the driver through the
// port's notify MSI, unless told not to; closed, the chip raises nothing.
TEST_F(DriverTest, PollingArmsThePortsNotifyMsiUnlessToldNotTo)
{
    const auto notify_msgaddr = [] {
        // Starts as all ones so that a zero result can only have come from the register.
        uint64_t msgaddr = ~0ull;
        const uint8_t *reg = cardsim::card::instance()->phys(PCIEHW_INTR_REG, sizeof(msgaddr));
        memcpy(&msgaddr, reg, sizeof(msgaddr));    // port 0's notify register
        return msgaddr;
    };
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    env->poll_dev = 1;
    for (const bool nowake : {false, true}) {
        SCOPED_TRACE(nowake);
        env->poll_nowake = nowake;
        ASSERT_EQ(drv_open(env), 0);
        EXPECT_EQ(notify_msgaddr() != 0, !nowake);
        drv_close(env);
        // Checked in both rounds, so the second one starts from a cleared register and its zero
        // after the open shows that nothing was armed.
        EXPECT_EQ(notify_msgaddr(), 0u);
    }
    env->poll_dev = 0;
    env->poll_nowake = 0;
}

class PortsTest : public DriverTest {};

TEST_F(PortsTest, AFailedHostconfigClosesThatPort)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    env->poll_port = 1;
    // A width the port cannot offer.
    env->params.cap_width = 12;
    EXPECT_LT(ports_open(env), 0);
    EXPECT_TRUE(logged("E pcieport_hostconfig 0 failed\n"));
    const auto closes = callrecord::calls("pcieport_close");
    // The single close comes from port_open() itself, as there is no port below 0 for
    // close_below() to close.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args, "0");
}

TEST_F(PortsTest, AFailedOpenClosesThePortsOpenedHighestFirst)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x3;
    env->poll_port = 1;
    // This first round, with initmode 3, sets up ports 0 and 1 so that the takeover below succeeds
    // for them and fails only at port 2.
    ASSERT_EQ(ports_open(env), 0);
    ports_close(env);
    // Port 2 was never set up: taking over only, it is refused.
    env->enabled_ports = 0x7;
    env->params.initmode = 1;
    // Drops the closes of the first round, leaving only those made by the failed open.
    callrecord::log_start();
    EXPECT_LT(ports_open(env), 0);
    EXPECT_TRUE(logged_part("E pcieport_open 2 failed: "));
    const auto closes = callrecord::calls("pcieport_close");
    // Port 2 is not among them, since its open never succeeded.
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].args, "1");
    EXPECT_EQ(closes[1].args, "0");
}

TEST_F(PortsTest, OpenedPortsArePolledAndClosedInOrder)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x5;
    env->poll_port = 1;
    env->poll_tm = 0;
    ASSERT_EQ(ports_open(env), 0);
    EXPECT_TRUE(logged("I pcie_linkpoll port0\n"));
    EXPECT_TRUE(logged("I pcie_linkpoll port2\n"));
    // A poll_tm of 0 still gives polled ports their 10 ms timer.
    EXPECT_TRUE(logged("D ports_open: poll timer 0.010 secs\n"));
    callrecord::log_start();
    ports_close(env);
    const auto closes = callrecord::calls("pcieport_close");
    ASSERT_EQ(closes.size(), 2u);
    // A normal shutdown closes upwards from port 0, unlike the clean-up after a failed open, and
    // skips port 1, which mask 0x5 leaves out.
    EXPECT_EQ(closes[0].args, "0");
    EXPECT_EQ(closes[1].args, "2");
}

TEST_F(HostbusdTest, WithoutTheManagementDeviceIntMnicIsLeftAlone)
{
    config_int_mnic(0);
    // Not even an info line is expected here, whereas a management device whose interface is
    // missing does log one.
    EXPECT_TRUE(g_lines.empty());
}

}    // namespace

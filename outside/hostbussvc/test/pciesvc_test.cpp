/*
 * Plays both the host and the card: accesses are posted as a host would, the service is polled or
 * interrupted, and the results are read back. The fixture starts a polled service on port 2 for
 * each test and shuts it before closing the port. Two tests post from a child process to show that
 * the queue works across processes, one of them with MSIs that arrive on file descriptors. The
 * last test covers the log and lock hooks, which are global and are therefore put back to their
 * defaults.
 */
#include "pciesvc/pciesvc.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "callrecord/callrecord.hpp"
#include "pcieport/portcfg.hpp"
#include "pciesvc/cfg_queue.hpp"
#include "pciesvc/pciesys.hpp"
#include "port_up.hpp"
#include "sdk/lib/pal/pal_int.hpp"
#include "sdk/test/support.hpp"

using namespace pciesvc;

namespace {

constexpr int PORT = 2;

pciesvc_params_t
poll_params (uint32_t port)
{
    pciesvc_params_t p{};
    p.port = port;
    p.flags = PCIESVC_POLL;
    return p;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        svctest::bring_up(PORT);
        const pciesvc_params_t p = poll_params(PORT);
        ASSERT_EQ(pciesvc_init(&p), 0);
    }
    void TearDown() override
    {
        pciesvc_shut(PORT);
        pcieport_close(PORT);
    }
    // Posts an access and polls once; the answer.
    cfg_status_t access(cfg_access_s a, uint32_t *data = nullptr)
    {
        const int slot = host_cfg_post(PORT, a);
        EXPECT_GE(slot, 0);
        EXPECT_EQ(host_cfg_result(PORT, slot, nullptr, nullptr), 1) << "waits for the service";
        // Exactly 1 also shows that no earlier access was left in the queue.
        EXPECT_EQ(pciesvc_poll(PORT), 1);
        cfg_status_t status = CFG_UNSUPPORTED;
        EXPECT_EQ(host_cfg_result(PORT, slot, data, &status), 0);
        return status;
    }
};

TEST_F(ServiceTest, InitRecordsAreChecked)
{
    pciesvc_params_t p = poll_params(PORT);
    EXPECT_EQ(pciesvc_init(&p), -16) << "already started";
    // Apart from port 8 the cases use port 3, which is not started. On port 2 a bad record that
    // slipped through would still be refused as already started, which would hide a missing check.
    const struct {
        const char *why;
        uint32_t port;
        uint8_t flags;
        uint64_t ind, notify;
    } bad[] = {
        {"port 8", 8, PCIESVC_POLL, 0, 0},
        {"flags", 3, 0x07, 0, 0},
        {"interrupts without addresses", 3, PCIESVC_INTR, 0, 0},
        {"no notify address", 3, PCIESVC_INTR, 0xfee00000, 0},
    };
    for (const auto &b : bad) {
        p = poll_params(b.port);
        p.flags = b.flags;
        p.ind_msgaddr = b.ind;
        p.not_msgaddr = b.notify;
        EXPECT_LT(pciesvc_init(&p), 0) << b.why;
    }
    EXPECT_LT(pciesvc_init(nullptr), 0);
    p = poll_params(3);
    p.flags = PCIESVC_INTR;
    p.ind_msgaddr = 0xfee00000;
    p.not_msgaddr = 0xfee00010;
    // Succeeds only because none of the refused records above left port 3 started.
    EXPECT_EQ(pciesvc_init(&p), 0);
    pciesvc_shut(3);
    EXPECT_LT(pciesvc_poll(3), 0) << "shut";
    EXPECT_LT(pciesvc_indirect_intr(3), 0);
}

TEST_F(ServiceTest, ConfigurationRetryUntilTheCardIsReady)
{
    const cfg_access_s vendor{0, 0, 2, 0, 0};
    // The retry uses up the slot, so the next access is a new post, as a host asking again would
    // make.
    EXPECT_EQ(access(vendor), CFG_RETRY);
    ASSERT_EQ(pcieport_crs_off(PORT), 0);
    uint32_t data = 0;
    EXPECT_EQ(access(vendor, &data), CFG_SUCCESS);
    EXPECT_EQ(data, svctest::VENDOR);
    EXPECT_EQ(pciesvc_poll(PORT), 0) << "nothing left";
}

TEST_F(ServiceTest, AHostGivingUpFreesTheSlotWhetherOrNotItWasAnswered)
{
    const cfg_access_s vendor{0, 0, 2, 0, 0};
    const int waiting = host_cfg_post(PORT, vendor);
    ASSERT_GE(waiting, 0);
    EXPECT_EQ(host_cfg_cancel(PORT, waiting), 0) << "not yet taken";
    EXPECT_EQ(pciesvc_poll(PORT), 0) << "nothing left for the service";
    const int answered = host_cfg_post(PORT, vendor);
    ASSERT_EQ(pciesvc_poll(PORT), 1);
    EXPECT_EQ(host_cfg_cancel(PORT, answered), 1) << "answered meanwhile";
    // The cancel already freed the slot, so neither a result nor a second cancel finds an access
    // in it.
    EXPECT_LT(host_cfg_result(PORT, answered, nullptr, nullptr), 0) << "free again";
    EXPECT_LT(host_cfg_cancel(PORT, answered), 0);
    EXPECT_LT(host_cfg_cancel(PORT, int(CFGQ_DEPTH)), 0);
}

TEST_F(ServiceTest, WithoutFunctionsLoadedOnlyTheBridgeAnswers)
{
    ASSERT_EQ(pcieport_crs_off(PORT), 0);
    // 0x06040000 is the class code of a PCI-to-PCI bridge above a zero revision, and 0x01 the
    // bridge header type. Device 1 function 0 on bus 0 is 1 << 3 = 0x08. Offset 0x02 is not a
    // multiple of 4, and 0xFFC + 4 = 0x1000 just reaches the end of the space.
    const struct {
        const char *what;
        cfg_access_s access;
        cfg_status_t status;
        uint32_t data;
    } cases[] = {
        {"bridge class", {0, 0x08, 4, 0, 0}, CFG_SUCCESS, 0x06040000},
        {"bridge byte", {0, 0x0E, 1, 0, 0}, CFG_SUCCESS, 0x01},
        {"no device 1", {1 << 3, 0, 4, 0, 0}, CFG_UNSUPPORTED, 0xFFFFFFFF},
        {"unaligned", {0, 0x02, 4, 0, 0}, CFG_UNSUPPORTED, 0xFFFFFFFF},
        {"size 3", {0, 0x00, 3, 0, 0}, CFG_UNSUPPORTED, 0xFFFFFFFF},
        {"the last word", {0, 0xFFC, 4, 0, 0}, CFG_SUCCESS, 0},
    };
    for (const auto &c : cases) {
        // A pattern no case expects, so a result that was never written shows up, even where 0 is
        // expected.
        uint32_t data = 0x5A5A5A5A;
        EXPECT_EQ(access(c.access, &data), c.status) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
    }
}

TEST_F(ServiceTest, TheHostSideInAnotherProcessSetsTheBus)
{
    ASSERT_EQ(pcieport_crs_off(PORT), 0);
    // The host posts from its own process (the slot is its exit status);
    // the card answers in this one.
    const int slot = sdk::test::in_child(
        [] { return host_cfg_post(PORT, {0, pcieport::PORTCFG_SECBUS, 1, 1, 0x23}); });
    ASSERT_EQ(slot, 0) << "the first free slot";
    EXPECT_EQ(pciesvc_poll(PORT), 1);
    // The child reports through its exit status, where 0 is a pass; a failed expectation inside it
    // would not be counted here.
    EXPECT_EQ(sdk::test::in_child([&] {
                  cfg_status_t status = CFG_RETRY;
                  return host_cfg_result(PORT, slot, nullptr, &status) == 0 &&
                                 status == CFG_SUCCESS
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(portcfg_readb(PORT, pcieport::PORTCFG_SECBUS), 0x23);
}

// In interrupt mode the chip raises the service's indirect MSI for an
// access a host posts from its own process, and once at the start for
// what waited before it; once the service is shut it raises nothing.
TEST(ServiceInterruptTest, AHostsAccessFromAnotherProcessFiresTheIndirectMsi)
{
    constexpr int port = 4;
    svctest::bring_up(port);
    ASSERT_EQ(pcieport_crs_off(port), 0);
    sdk::lib::pal_int_t indirect, notify;
    pciesvc_params_t p{};
    p.port = port;
    p.flags = PCIESVC_INTR;
    // Gives the address and data that the service programs into the port, so both calls must come
    // before pciesvc_init.
    ASSERT_EQ(sdk::lib::pal_int_open_msi(&indirect, &p.ind_msgaddr, &p.ind_msgdata), 0);
    ASSERT_EQ(sdk::lib::pal_int_open_msi(&notify, &p.not_msgaddr, &p.not_msgdata), 0);
    const auto host_reads_vendor = [] {
        return sdk::test::in_child([] { return host_cfg_post(port, {0, 0, 2, 0, 0}); });
    };
    const auto answered_by_interrupt = [&](int slot) {
        pollfd fired = {indirect.fd, POLLIN, 0};
        ASSERT_EQ(poll(&fired, 1, 5000), 1) << "no indirect interrupt";
        EXPECT_EQ(sdk::lib::pal_int_ack(&indirect), 0);
        EXPECT_EQ(pciesvc_indirect_intr(port), 1);
        uint32_t vendor = 0;
        cfg_status_t status = CFG_RETRY;
        EXPECT_EQ(host_cfg_result(port, slot, &vendor, &status), 0);
        EXPECT_EQ(status, CFG_SUCCESS);
        EXPECT_EQ(vendor, svctest::VENDOR);
    };

    // Posted before the service starts: its interrupt is not programmed yet, so the raise in
    // pciesvc_init has to announce it.
    const int early = host_reads_vendor();
    ASSERT_GE(early, 0);
    ASSERT_EQ(pciesvc_init(&p), 0);
    answered_by_interrupt(early);
    // The start raises the notify interrupt too. Taking that one here gives meaning to the later
    // check that none is pending.
    EXPECT_EQ(sdk::lib::pal_int_ack(&notify), 0) << "the start's look at the notify queue";
    const int slot = host_reads_vendor();
    ASSERT_GE(slot, 0);
    answered_by_interrupt(slot);
    EXPECT_LT(sdk::lib::pal_int_ack(&notify), 0) << "no notify write was made";

    pciesvc_shut(port);
    // Posting needs no running service; the access stays in its slot until it is cancelled below,
    // where 0 means nobody took it.
    const int unanswered = host_reads_vendor();
    ASSERT_GE(unanswered, 0);
    EXPECT_LT(sdk::lib::pal_int_ack(&indirect), 0) << "fired for a shut service";
    EXPECT_EQ(host_cfg_cancel(port, unanswered), 0);
    sdk::lib::pal_int_close(&indirect);
    sdk::lib::pal_int_close(&notify);
    pcieport_close(port);
}

TEST(PcieSysTest, LogLinesGoToTheInstalledHooks)
{
    // Static because the hooks are plain function pointers, so their lambdas cannot capture.
    static std::string lines;
    static int flushes;
    const auto keep = [](const char *fmt, va_list ap) {
        char buf[128];
        vsnprintf(buf, sizeof(buf), fmt, ap);
        lines += buf;
    };
    // The null debug hook falls back to the default, which drops the line, so only the info and
    // error lines are collected below.
    const pciesys_logger_t table = {nullptr, keep, keep, keep, [] { flushes++; }};
    EXPECT_LT(pciesys_set_logger(&table, 3), 0);
    ASSERT_EQ(pciesys_set_logger(&table, 2), 0);
    pciesys_logdebug("dropped %d\n", 1);
    pciesys_loginfo("port%d: up\n", 4);
    pciesys_logerror("bad %s\n", "thing");
    pciesys_logflush();
    EXPECT_EQ(lines, "port4: up\nbad thing\n");
    EXPECT_EQ(flushes, 1);
    ASSERT_EQ(pciesys_set_logger(nullptr, 1), 0);

    static int locks;
    // Lock counts up and unlock down, so 1 and then 0 shows that each hook ran once.
    const pciesys_sbus_locker_t locker = {[] { locks++; }, [] { locks--; }};
    ASSERT_EQ(pciesys_set_sbus_locker(&locker, 2), 0);
    pciesys_sbus_lock();
    EXPECT_EQ(locks, 1);
    pciesys_sbus_unlock();
    EXPECT_EQ(locks, 0);
    ASSERT_EQ(pciesys_set_sbus_locker(nullptr, 2), 0);
}

}    // namespace

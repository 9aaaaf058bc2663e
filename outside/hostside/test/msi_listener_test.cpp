// The host's MSI listener: what the card's interrupt block sends reaches
// it, kept for wait() or handed to a callback; end to end, from a host that
// enumerated the PF and programmed its MSI-X entry through BAR 0.
#include "hostside/msi_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "hostside/card_side.hpp"
#include "hostside/host.hpp"
#include "irq/intr.hpp"
#include "irq/intr_block.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace hosttest;
using hostside::msi_listener;

constexpr uint32_t INTR = 1;    // the PF's second interrupt
constexpr uint64_t MSG_ADDR = 0xFEE02000;
constexpr uint32_t MSG_DATA = 0x4055;

// An interrupt of the port, its entry programmed by the card, ready to go.
void
card_programs (uint32_t intr, uint32_t port)
{
    ASSERT_EQ(intr_fwcfg_msi(intr, 65, port), 0);
    ASSERT_EQ(intr_msixcfg(intr, MSG_ADDR, MSG_DATA, 0), 0);
    ASSERT_EQ(intr_drvcfg(intr, 0, 0, 0), 0);
    ASSERT_EQ(intr_msix_enable(intr, 1, true), 0);
}

TEST(MsiListener, KeepsTheMessagesInOrderForWait)
{
    card_programs(INTR, 3);
    msi_listener host(3);
    ASSERT_TRUE(host.ok()) << host.error();
    intr_msi_s msg{};
    EXPECT_FALSE(host.wait(&msg, 10ms));
    for (uint32_t data : {7u, 8u}) {
        ASSERT_EQ(intr_msixcfg(INTR, MSG_ADDR, data, 0), 0);
        ASSERT_TRUE(intr_assert(INTR));
    }
    for (uint32_t data : {7u, 8u}) {
        ASSERT_TRUE(host.wait(&msg, 10s));
        EXPECT_EQ(sdk::test::unpacked(msg.addr), MSG_ADDR);
        EXPECT_EQ(sdk::test::unpacked(msg.data), data);
    }
    EXPECT_FALSE(host.wait(&msg, 0ms));
}

// More messages than a socket holds, with nobody calling wait(): the
// listener's thread hands every one to the callback.
TEST(MsiListener, HandsEachMessageToTheCallback)
{
    card_programs(INTR, 4);
    std::atomic<int> heard{0};
    msi_listener host(4, [&](const intr_msi_s &msg) {
        heard += sdk::test::unpacked(msg.data) == MSG_DATA;
    });
    ASSERT_TRUE(host.ok()) << host.error();
    intr_msi_counts_s before{}, after{};
    ASSERT_EQ(intr_msi_counts(4, &before), 0);
    constexpr int N = 200;
    for (int i = 0; i < N; i++) {
        ASSERT_TRUE(intr_assert(INTR));
    }
    ASSERT_EQ(intr_msi_counts(4, &after), 0);
    const int sent = int(after.sent - before.sent);
    EXPECT_EQ(sent + int(after.lost - before.lost), N);
    EXPECT_TRUE(sdk::test::eventually([&] { return heard == sent; })) << heard << " of " << sent;
}

TEST(MsiListener, ASecondListenerOrAPortWithoutASocketPathIsRefused)
{
    {
        msi_listener first(5);
        ASSERT_TRUE(first.ok()) << first.error();
        msi_listener second(5);
        EXPECT_FALSE(second.ok());
        EXPECT_NE(second.error().find("another listener"), std::string::npos) << second.error();
    }
    {
        // The first one gone, its socket is free again; a second's refusal
        // did not take it away.
        msi_listener again(5);
        EXPECT_TRUE(again.ok()) << again.error();
    }
    sdk::test::scoped_env no_root("CARD_ROOT", "relative/root");
    msi_listener host(0);
    EXPECT_FALSE(host.ok());
    EXPECT_NE(host.error(), "");
}

class HostMsi : public CardSide {};

TEST_F(HostMsi, TheHostHearsTheEntryItProgrammedThroughBarZero)
{
    ASSERT_EQ(intr_fwcfg_msi(INTR, 65, PORT), 0);
    msi_listener listener(PORT);
    ASSERT_TRUE(listener.ok()) << listener.error();
    const int rc = as_host([] {
        hostside::host h({});
        HOST_CHECK(h.power_on() == hostside::OK && h.enumerate() == hostside::OK);
        const auto *pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID);
        HOST_CHECK(pf && pf->bars[0].size == PCIEHDEVICE_REGS_BAR_SIZE);
        const uint64_t entry = pf->bars[0].addr + PCIEHDEVICE_MSIX_TABLE_OFFSET + 16 * INTR;
        const uint64_t ctrl = pf->bars[0].addr + PCIEHDEVICE_INTR_CTRL_OFFSET + 32 * INTR;
        HOST_CHECK(h.mem_write(entry, 8, MSG_ADDR) == hostside::OK);
        HOST_CHECK(h.mem_write(entry + 8, 4, MSG_DATA) == hostside::OK);
        HOST_CHECK(h.mem_write(entry + 12, 4, 0) == hostside::OK);    // vector unmasked
        uint32_t table = 0;
        HOST_CHECK(h.cfg_read(pf->bdf, 0x70 + 4, 4, &table) == hostside::OK);
        HOST_CHECK(table == PCIEHDEVICE_MSIX_TABLE_OFFSET);    // BIR 0
        HOST_CHECK(h.cfg_write(pf->bdf, 0x70 + 2, 2, 0x8000) == hostside::OK);
        HOST_CHECK(h.mem_write(ctrl + 8, 4, INTR_CREDITS_UNMASK) == hostside::OK);
        return 0;
    });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(intr_assert(INTR));    // as the PF's queue would
    intr_msi_s msg{};
    ASSERT_TRUE(listener.wait(&msg, 10s));
    EXPECT_EQ(sdk::test::unpacked(msg.addr), MSG_ADDR);
    EXPECT_EQ(sdk::test::unpacked(msg.data), MSG_DATA);
}

}    // namespace

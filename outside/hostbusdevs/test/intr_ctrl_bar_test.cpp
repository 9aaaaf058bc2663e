// The PF's interrupt-control blocks and MSI-X enable as the host reaches
// them: through BAR 0's strided region and the configuration space, into
// the interrupt block.
#include <gtest/gtest.h>

#include <string>

#include "cardsim/card.hpp"
#include "device_models.hpp"
#include "irq/intr.hpp"
#include "irq/intr_block.hpp"

namespace {

using namespace device_models;

constexpr uint16_t k_msix_ctl = 0x70 + 2;
constexpr uint64_t k_ctrl = k_bar0 + PCIEHDEVICE_INTR_CTRL_OFFSET;

uint64_t
bar_read (uint64_t addr, uint8_t size = 4)
{
    uint64_t v = 0;
    EXPECT_EQ(pciehw_memrd(0, addr, size, &v), 0) << std::hex << addr;
    return v;
}

class IntrCtrlBar : public DeviceModels {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        DeviceModels::SetUp();
        finalize_port0();
        enable_pf_and_vfs();
    }
    static uint64_t msis(void)
    {
        intr_msi_counts_s c{};
        EXPECT_EQ(intr_msi_counts(0, &c), 0);
        return c.lost + c.sent;
    }
};

TEST_F(IntrCtrlBar, EachBlockReachesItsOwnInterruptAndItsSecondHalfIsEmpty)
{
    for (uint32_t n = 0; n < 4; n++) {
        ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32 * n, 4, 10 + n), 0);
        ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32 * n + 16, 8, ~0ull), 0);
        ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32 * n + 28, 4, ~0u), 0);
    }
    for (uint32_t n = 0; n < 4; n++) {
        SCOPED_TRACE(n);
        intr_state_t s{};
        ASSERT_EQ(intr_state_get(n, &s), 0);    // the PF's interrupts start at 0
        EXPECT_EQ(s.coal_init, 10 + n);
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(bar_read(k_ctrl + 32 * n), 10 + n);
        EXPECT_EQ(bar_read(k_ctrl + 32 * n + 16, 8), 0u);
        EXPECT_EQ(bar_read(k_ctrl + 32 * n + 28), 0u);
    }
    ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32, 4, 100), 0);
    EXPECT_EQ(bar_read(k_ctrl + 32), 63u) << "coalescing is capped";
    uint64_t v = 0;
    EXPECT_LT(pciehw_memrd(0, k_ctrl + 32 * 4, 4, &v), 0) << "past the PF's 4 interrupts";
}

// The host unmasks a pending interrupt through BAR 0; it goes out only once
// the function's MSI-X is enabled in its configuration space (no host
// listens here: the message is counted lost).
TEST_F(IntrCtrlBar, APendingInterruptGoesOutOnceUnmaskedAndEnabled)
{
    constexpr uint32_t intr = 2;
    ASSERT_EQ(intr_fwcfg_msi(intr, 65, 0), 0);
    ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32 * intr + 4, 4, 1), 0);    // masked
    ASSERT_TRUE(intr_assert(intr));
    ASSERT_EQ(pciehw_memwr(0, k_ctrl + 32 * intr + 8, 4, INTR_CREDITS_UNMASK), 0);
    EXPECT_EQ(bar_read(k_ctrl + 32 * intr + 4), 0u);
    EXPECT_EQ(bar_read(k_ctrl + 32 * intr + 8), 1u) << "the outstanding credit";
    EXPECT_EQ(msis(), 0u) << "MSI-X still off";

    ASSERT_EQ(pciehw_cfgwr(0, 0x100, k_msix_ctl, 2, 0xC000), 0);    // enabled, function masked
    EXPECT_EQ(msis(), 0u);
    ASSERT_EQ(pciehw_cfgwr(0, 0x100, k_msix_ctl, 2, 0x8000), 0);
    EXPECT_EQ(msis(), 1u);
    intr_state_t s{};
    ASSERT_EQ(intr_state_get(intr, &s), 0);
    EXPECT_FALSE(s.flags & INTR_STATE_PENDING);

    // The port's counters list the lost message, and clearing them clears it.
    ::testing::internal::CaptureStdout();
    pciehw_stats_show(0, 0);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("msi_lost                         1\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("msi "), std::string::npos) << "none heard, not shown without -a";
    pciehw_stats_clear(0, 0);
    EXPECT_EQ(msis(), 0u);
}

TEST_F(IntrCtrlBar, UnmaskingTheVectorInTheMsixTableLetsThePendingMessageOut)
{
    constexpr uint32_t intr = 3;
    const uint64_t vector_ctrl = k_bar0 + PCIEHDEVICE_MSIX_TABLE_OFFSET + 16 * intr + 12;
    ASSERT_EQ(intr_fwcfg_msi(intr, 65, 0), 0);
    ASSERT_EQ(pciehw_cfgwr(0, 0x100, k_msix_ctl, 2, 0x8000), 0);
    ASSERT_EQ(pciehw_memwr(0, vector_ctrl, 4, INTR_MSIX_VECTOR_MASKED), 0);
    ASSERT_TRUE(intr_assert(intr));
    EXPECT_EQ(msis(), 0u);
    ASSERT_EQ(pciehw_memwr(0, vector_ctrl, 4, 0), 0);
    EXPECT_EQ(msis(), 1u);
}

}    // namespace

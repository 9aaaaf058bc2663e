/*
 * Runs the block operations on the simulated card, which is reset together with callrecord before
 * each test. State is prepared and read back through the register calls and the per-interrupt
 * calls, so the tests see what the operations left in the registers. Edges matter most here: the
 * first and last interrupt of a block, the neighbours on either side, and the last interrupt of
 * the register file.
 */
#include <gtest/gtest.h>

#include <string>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "irq/intr.hpp"
#include "irq/intr_groups.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

using sdk::lib::pal_reg_rd32;
using sdk::lib::pal_reg_rd64;
using sdk::lib::pal_reg_wr64;

class IntrGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        // A fatal failure in SetUp keeps the test body from running on a card in an unknown state.
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        callrecord::reset();
    }

    static uint8_t flags_of(uint32_t intr)
    {
        intr_state_t s{};
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(intr_state_get(intr, &s), 0);
        return s.flags;
    }
};

// A device's block: LIF 9 owns interrupts 100..163, its pending array's 64 bits.
constexpr uint32_t LIF = 9, BASE = 100, COUNT = 64;

TEST_F(IntrGroups, PendingArrayBitsBelongToTheBlockInOrder)
{
    ASSERT_EQ(intr_pba_cfg(LIF, BASE, COUNT), 0);
    // Sets bits 0 and 63 directly, which the map ties to interrupts 100 and 163.
    pal_reg_wr64(intr_pba_addr(LIF), (1ull << 0) | (1ull << 63));
    EXPECT_EQ(flags_of(BASE), INTR_STATE_PENDING);
    EXPECT_EQ(flags_of(BASE + 1), 0);
    EXPECT_EQ(flags_of(BASE + COUNT - 1), INTR_STATE_PENDING);
    EXPECT_EQ(flags_of(BASE + COUNT), 0);    // outside the array

    ASSERT_EQ(intr_pba_clear(BASE + COUNT - 1), 0);
    EXPECT_EQ(pal_reg_rd64(intr_pba_addr(LIF)), 1ull);
    // Configuring the interrupts afterwards keeps their pending bits mapped.
    ASSERT_EQ(intr_fwcfg_msi(BASE, 0, 0), 0);
    EXPECT_EQ(flags_of(BASE), INTR_STATE_PENDING);
}

TEST_F(IntrGroups, ResetPutsTheBlockInItsResetStateAndLeavesOthersAlone)
{
    ASSERT_EQ(intr_pba_cfg(LIF, BASE, COUNT), 0);
    // Interrupts 99 and 164 get the same state as the block's two ends, to show afterwards that
    // the reset stopped at its borders.
    for (uint32_t intr : {BASE - 1, BASE, BASE + COUNT - 1, BASE + COUNT}) {
        ASSERT_EQ(intr_drvcfg(intr, 0, 30, 1), 0);
        ASSERT_EQ(intr_msixcfg(intr, 0xFEE00000, 0x41, 0), 0);
        sdk::lib::pal_reg_wr32(intr_assert_addr(intr), intr_assert_data());
    }
    pal_reg_wr64(intr_pba_addr(LIF), ~0ull);

    ASSERT_EQ(intr_reset_dev(BASE, COUNT, 1), 0);
    for (uint32_t intr : {BASE, BASE + COUNT - 1}) {
        intr_state_t s{};
        ASSERT_EQ(intr_state_get(intr, &s), 0);
        EXPECT_EQ(s.coal_init, 0u);
        // Comparing the whole byte also proves that pending and mask on assert are off.
        EXPECT_EQ(s.flags, INTR_STATE_MASKED);
        EXPECT_EQ(pal_reg_rd64(intr_msixcfg_addr(intr)), 0u);
        EXPECT_EQ(pal_reg_rd32(intr_msixcfg_addr(intr) + 12), 1u);    // vector masked
    }
    EXPECT_EQ(pal_reg_rd64(intr_pba_addr(LIF)), 0u);
    for (uint32_t intr : {BASE - 1, BASE + COUNT}) {
        intr_state_t s{};
        ASSERT_EQ(intr_state_get(intr, &s), 0);
        EXPECT_EQ(s.coal_init, 30u);
        // Pending comes from the assertion here, since intr_pba_cfg gave these two no bit in the
        // array.
        EXPECT_EQ(s.flags, INTR_STATE_PENDING | INTR_STATE_MASK_ON_ASSERT);
        EXPECT_EQ(pal_reg_rd32(intr_msixcfg_addr(intr) + 8), 0x41u);
    }

    ASSERT_EQ(intr_reset_dev(BASE, COUNT, 0), 0);
    EXPECT_EQ(flags_of(BASE), 0);
}

TEST_F(IntrGroups, BlocksOutsideTheInterruptsAreRefusedUntouched)
{
    // The calls run while the table is being filled, so all of them are done before the registers
    // are checked below.
    const struct {
        const char *name;
        int result;
    } refused[] = {
        {"pba LIF past the end", intr_pba_cfg(INTR_LIF_COUNT, 0, 1)},
        {"pba wider than 64 bits", intr_pba_cfg(1, 0, INTR_PBA_BITS + 1)},
        {"pba past the last interrupt", intr_pba_cfg(1, INTR_COUNT - 1, 2)},
        {"reset past the last interrupt", intr_reset_dev(INTR_COUNT - 1, 2, 1)},
        {"reset wrapping round", intr_reset_dev(UINT32_MAX, 2, 1)},
        {"reset mask 2", intr_reset_dev(0, 1, 2)},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(r.result, -1) << r.name;
    }
    // Interrupt 4095 is inside the range but starts two of the refused blocks, so it would show a
    // write made before the refusal.
    EXPECT_EQ(pal_reg_rd32(intr_pbamap_addr(INTR_COUNT - 1)), 0u);
    EXPECT_EQ(flags_of(INTR_COUNT - 1), 0);
}

TEST_F(IntrGroups, AnInjectedFailureIsReturnedOnce)
{
    callrecord::log_start();
    // The body itself yields only 0 or -1, so -3 can only be the injected result.
    callrecord::fail_next("intr_reset_dev", -3);
    EXPECT_EQ(intr_reset_dev(BASE, 1, 1), -3);
    // A reset with dmask 1 would have set the masked flag.
    EXPECT_EQ(flags_of(BASE), 0);    // nothing was reset
    EXPECT_EQ(intr_reset_dev(BASE, 1, 1), 0);
    const auto log = callrecord::calls("intr_reset_dev");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].args, "base=100 count=1 dmask=1");
}

}    // namespace

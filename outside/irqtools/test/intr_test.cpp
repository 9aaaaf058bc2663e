/*
 * Drives the interrupt register calls on a simulated card and checks what they did through
 * intr_state_get, raw register reads or the call log. The fixture resets card and call records
 * before a test, and the table test repeats that reset for each case and interrupt, so no case
 * sees another's writes. Tests that change the board's interrupt count or the coalescing
 * resolution put the old values back as their last steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "irq/intr.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/support.hpp"

namespace {

using sdk::lib::pal_reg_rd32;
using sdk::lib::pal_reg_wr32;

class IntrRegs : public ::testing::Test {
protected:
    // The table test also calls this by hand, so it has to work when run repeatedly within one
    // test.
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        callrecord::reset();
    }

    static intr_state_t state_of(uint32_t intr)
    {
        intr_state_t s;
        // A non-zero fill makes a field that intr_state_get leaves unwritten show up as 0xA5
        // bytes, where a zeroed record would pass the checks for 0.
        memset(&s, 0xA5, sizeof(s));
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
        EXPECT_EQ(intr_state_get(intr, &s), 0);
        return s;
    }
};

// Each case writes an interrupt's registers one way and reads its state the
// other; both ends of the interrupt range, so that a wrong stride or bound
// shows.
struct reg_case_s {
    const char *name;
    std::function<void(uint32_t)> write;
    // The state passed in was read after write and before check starts; a check that changes
    // registers has to read it again.
    std::function<void(uint32_t, const intr_state_t &)> check;
};

const reg_case_s reg_cases[] = {
    {"coalescing written directly",
     [](uint32_t i) { pal_reg_wr32(intr_drvcfg_addr(i), 50); },
     [](uint32_t, const intr_state_t &s) {
         EXPECT_EQ(s.coal_init, 50u);
         EXPECT_EQ(s.flags, 0);
     }},
    {"driver configuration masks",
     [](uint32_t i) { ASSERT_EQ(intr_drvcfg(i, 1, 7, 1), 0); },
     [](uint32_t i, const intr_state_t &s) {
         EXPECT_EQ(pal_reg_rd32(intr_drvcfg_addr(i)), 7u);
         EXPECT_EQ(s.coal_init, 7u);
         // Looks at the record's byte itself, so its layout is pinned down as well as the decoded
         // flags.
         EXPECT_EQ(reinterpret_cast<const uint8_t *>(&s)[12] & 0x08, 0x08);    // imr
         EXPECT_EQ(s.flags, INTR_STATE_MASKED | INTR_STATE_MASK_ON_ASSERT);
     }},
    {"unmask keeps the coalescing",
     [](uint32_t i) {
         // Masked first, so that flags of 0 prove the unmask took effect while the 9 stayed.
         ASSERT_EQ(intr_drvcfg(i, 1, 9, 0), 0);
         ASSERT_EQ(intr_drvcfg_mask(i, 0), 0);
     },
     [](uint32_t, const intr_state_t &s) {
         EXPECT_EQ(s.coal_init, 9u);
         EXPECT_EQ(s.flags, 0);
     }},
    {"an assertion is pending until cleared",
     [](uint32_t i) { pal_reg_wr32(intr_assert_addr(i), intr_assert_data()); },
     [](uint32_t i, const intr_state_t &s) {
         // s predates the clear below and goes on showing the pending bit; the effect of the clear
         // is visible only in the second read.
         EXPECT_EQ(s.flags, INTR_STATE_PENDING);
         ASSERT_EQ(intr_pba_clear(i), 0);
         intr_state_t after{};
         ASSERT_EQ(intr_state_get(i, &after), 0);
         EXPECT_EQ(after.flags, 0);
     }},
    {"firmware configuration",
     [](uint32_t i) {
         ASSERT_EQ(intr_fwcfg_local(i, 1), 0);
         ASSERT_EQ(intr_fwcfg_msi(i, 2047, 7), 0);    // keeps local
     },
     [](uint32_t, const intr_state_t &s) {
         EXPECT_EQ(s.lif, 2047);
         // 7 is the highest port accepted; the test of refused values shows 8 failing.
         EXPECT_EQ(s.port, 7);
         EXPECT_EQ(s.flags, INTR_STATE_LOCAL);
     }},
};

TEST_F(IntrRegs, RegistersAndStateAgreeAtBothEndsOfTheRange)
{
    for (const reg_case_s &c : reg_cases) {
        for (uint32_t intr : {0u, INTR_COUNT - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", interrupt " + std::to_string(intr));
            // The framework's reset covers just the first pass. Without this one, a pending or
            // masked bit would carry over into the next case's flags.
            SetUp();
            c.write(intr);
            c.check(intr, state_of(intr));
        }
    }
}

TEST_F(IntrRegs, NeighboursKeepTheirOwnRecords)
{
    // All eight are written before the first is read, so a write that spills into a neighbour is
    // caught. Interrupt 3, for example, gets mask 3 % 2 = 1, coalescing 103 and LIF 13.
    for (uint32_t i = 0; i < 8; i++) {
        ASSERT_EQ(intr_drvcfg(i, i % 2, 100 + i, 0), 0);
        ASSERT_EQ(intr_fwcfg_msi(i, 10 + i, 0), 0);
    }
    for (uint32_t i = 0; i < 8; i++) {
        intr_state_t s = state_of(i);
        EXPECT_EQ(s.coal_init, 100 + i);
        EXPECT_EQ(s.lif, 10 + i);
        EXPECT_EQ(s.flags, i % 2 ? INTR_STATE_MASKED : 0);
    }
}

TEST_F(IntrRegs, AnotherProcessOnTheCardSeesTheRecords)
{
    // Written in the child and read in the parent, so the test passes only when the registers are
    // shared between processes. The lambda's 0 or 1 comes back as the status.
    int status = sdk::test::in_child([] { return intr_drvcfg(12, 1, 77, 0) == 0 ? 0 : 1; });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(state_of(12).coal_init, 77u);
    EXPECT_EQ(state_of(12).flags, INTR_STATE_MASKED);
}

TEST_F(IntrRegs, OutOfRangeAndBadValuesAreRefused)
{
    EXPECT_EQ(intr_drvcfg_addr(INTR_COUNT), INTR_NO_ADDR);
    EXPECT_EQ(intr_msixcfg_addr(INTR_COUNT), INTR_NO_ADDR);
    EXPECT_EQ(intr_fwcfg_addr(INTR_COUNT), INTR_NO_ADDR);
    EXPECT_EQ(intr_assert_addr(INTR_COUNT), INTR_NO_ADDR);
    EXPECT_EQ(intr_pbamap_addr(INTR_COUNT), INTR_NO_ADDR);
    // This address is indexed by LIF and not by interrupt, hence the other limit.
    EXPECT_EQ(intr_pba_addr(INTR_LIF_COUNT), INTR_NO_ADDR);
    // A refused address handed straight to a register write makes that write fail as well.
    EXPECT_NE(pal_reg_wr32(intr_drvcfg_addr(INTR_COUNT), 1), sdk::lib::PAL_RET_OK);

    intr_state_t s{};
    const struct {
        const char *name;
        int result;
    } refused[] = {
        {"drvcfg past the end", intr_drvcfg(INTR_COUNT, 0, 0, 0)},
        {"drvcfg mask 2", intr_drvcfg(1, 2, 0, 0)},
        {"drvcfg mask_on_assert 2", intr_drvcfg(1, 0, 0, 2)},
        {"mask past the end", intr_drvcfg_mask(INTR_COUNT, 1)},
        {"mask 2", intr_drvcfg_mask(1, 2)},
        {"msi LIF past the end", intr_fwcfg_msi(1, INTR_LIF_COUNT, 0)},
        {"msi port 8", intr_fwcfg_msi(1, 0, 8)},
        {"local 2", intr_fwcfg_local(1, 2)},
        {"msix past the end", intr_msixcfg(INTR_COUNT, 0, 0, 0)},
        {"pba clear past the end", intr_pba_clear(INTR_COUNT)},
        {"state past the end", intr_state_get(INTR_COUNT, &s)},
        {"state without a record", intr_state_get(1, nullptr)},
    };
    // The calls have already run by now, in list order, while the array was being initialised; the
    // loop only compares their results.
    for (const auto &r : refused) {
        EXPECT_EQ(r.result, -1) << r.name;
    }
    EXPECT_EQ(state_of(1).flags, 0);    // the refused writes left interrupt 1 alone
    EXPECT_EQ(state_of(1).lif, 0);
}

TEST_F(IntrRegs, TheBoardsInterruptCountEndsTheRange)
{
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    ASSERT_NE(board, nullptr);
    const uint32_t saved = board->intr_count;
    // With a count of 64 the last valid interrupt is 63, so 63 and 64 sit on either side of the
    // limit.
    board->intr_count = 64;
    EXPECT_NE(intr_drvcfg_addr(63), INTR_NO_ADDR);
    EXPECT_EQ(intr_drvcfg_addr(64), INTR_NO_ADDR);
    EXPECT_EQ(intr_drvcfg_mask(63, 1), 0);
    EXPECT_EQ(intr_drvcfg_mask(64, 1), -1);
    board->intr_count = saved;
    EXPECT_NE(intr_drvcfg_addr(64), INTR_NO_ADDR);
}

TEST_F(IntrRegs, AnInjectedFailureWritesNothingAndIsLoggedOnce)
{
    callrecord::log_start();
    // Affects the next call only: the first intr_drvcfg returns -5 and leaves coalescing at 0, the
    // second, with the same arguments, goes through.
    callrecord::fail_next("intr_drvcfg", -5);
    EXPECT_EQ(intr_drvcfg(3, 1, 40, 0), -5);
    EXPECT_EQ(state_of(3).coal_init, 0u);
    EXPECT_EQ(intr_drvcfg(3, 1, 40, 0), 0);
    EXPECT_EQ(state_of(3).coal_init, 40u);
    const auto log = callrecord::calls("intr_drvcfg");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args, "intr=3 mask=1 coal=40 mask_on_assert=0");
    EXPECT_EQ(log[0].result, -5);
    EXPECT_EQ(log[1].result, 0);
}

TEST_F(IntrRegs, CoalescingResolution)
{
    uint32_t mul = 0, div = 0;
    ASSERT_EQ(intr_coal_get_params(&mul, &div), 0);
    EXPECT_EQ(mul, 2u);
    EXPECT_EQ(div, 3u);
    EXPECT_EQ(intr_coal_get_params(nullptr, &div), -1);

    ASSERT_EQ(intr_coal_set_params(1, 1), 0);
    EXPECT_EQ(intr_coal_set_params(1, 0), -1);
    // Reads back 1 and 1, which shows that the refused zero div changed neither value.
    ASSERT_EQ(intr_coal_get_params(&mul, &div), 0);
    EXPECT_EQ(mul, 1u);
    EXPECT_EQ(div, 1u);
    ASSERT_EQ(intr_coal_set_params(2, 3), 0);
}

}    // namespace

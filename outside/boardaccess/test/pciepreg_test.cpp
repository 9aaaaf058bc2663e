/*
 * Checks the register calls that return an error value instead of raising a signal, on a card
 * reset before each test. They cover bad addresses, agreement with the plain register calls, and
 * the log and injected failures of callrecord.
 */
#include <gtest/gtest.h>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal.hpp"

using namespace sdk::lib;

namespace {

class PciePregTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cardsim::card *c = cardsim::card::instance();
        ASSERT_NE(c, nullptr);
        std::string err;
        ASSERT_TRUE(c->reset(err)) << err;
        // The tests use the span as an address just past the card, where register access has to
        // fail.
        span_ = c->header().phys_span;
        callrecord::reset();
    }
    // Clears armed failures and the log, which are process-wide and would otherwise reach later
    // tests.
    void TearDown() override { callrecord::reset(); }
    uint64_t span_ = 0;
};

TEST_F(PciePregTest, SafeReadGivesAllOnesWhereNoRegisterIs)
{
    ASSERT_EQ(pal_reg_wr64(0x20102000, 0x0000000400000008ull), PAL_RET_OK);
    EXPECT_EQ(pal_reg_rd64_safe(0x20102000), 0x0000000400000008ull);
    EXPECT_EQ(pal_reg_rd64_safe(span_), UINT64_MAX);
    // The address leaves 2 when divided by 4, so it is refused before the card is asked.
    EXPECT_EQ(pal_reg_rd64_safe(0x20102002), UINT64_MAX);    // unaligned
}

TEST_F(PciePregTest, PortRegistersReadAndWriteTheRegisterFile)
{
    ASSERT_EQ(pal_pciepreg_wr32(0x20100158, 0x1234), 0);
    uint32_t v = 0;
    ASSERT_EQ(pal_pciepreg_rd32(0x20100158, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(pal_reg_rd32(0x20100158), 0x1234u);
    EXPECT_LT(pal_pciepreg_rd32(span_, &v), 0);
    EXPECT_LT(pal_pciepreg_rd32(0x20100158, nullptr), 0);
    EXPECT_LT(pal_pciepreg_wr32(span_, 1), 0);
}

TEST_F(PciePregTest, PortRegisterCallsAreLoggedAndFailOnDemand)
{
    callrecord::log_start();
    callrecord::fail_next("pal_pciepreg_rd32", -5);
    uint32_t v = 7;
    EXPECT_EQ(pal_pciepreg_rd32(0x20100158, &v), -5);
    // The injected failure replaces the read itself, so v keeps its 7. The next call finds the
    // failure spent and reads normally.
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(pal_pciepreg_rd32(0x20100158, &v), 0);
    EXPECT_EQ(pal_pciepreg_wr32(0x2010015c, 9), 0);
    auto rd = callrecord::calls("pal_pciepreg_rd32");
    ASSERT_EQ(rd.size(), 2u);
    EXPECT_EQ(rd[0].args, "0x20100158");
    EXPECT_EQ(rd[0].result, -5);
    auto wr = callrecord::calls("pal_pciepreg_wr32");
    ASSERT_EQ(wr.size(), 1u);
    // Arguments are logged in hex without leading zeros, the address first and then the value.
    EXPECT_EQ(wr[0].args, "0x2010015c 0x9");
}

}    // namespace

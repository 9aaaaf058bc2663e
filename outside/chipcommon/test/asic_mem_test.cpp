/*
 * Checks raw card-memory access against the simulated card: that another process sees what was
 * written through a mapping, that ranges outside card memory are refused, and that the log and
 * injected failures work for reads. Each test starts from a reset card and cleared test controls,
 * so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/support.hpp"

using sdk::test::in_child;

namespace {

constexpr uint64_t ADDR = cardsim::HBM_BASE_ADDR + 0x4000;

class AsicMemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cardsim::card *c = cardsim::card::instance();
        ASSERT_NE(c, nullptr);
        std::string err;
        // The card outlives a single test, so bytes left by an earlier one would otherwise still
        // be there.
        ASSERT_TRUE(c->reset(err)) << err;
        chipsim::reset();
    }
    void TearDown() override { chipsim::reset(); }
};

TEST_F(AsicMemTest, ASecondProcessReadsWhatAMappedPointerWrote)
{
    auto *page = static_cast<uint8_t *>(sdk::lib::pal_mem_map(ADDR, 4096, 0));
    ASSERT_NE(page, nullptr);
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    memcpy(page + 100, bytes, sizeof(bytes));
    sdk::lib::pal_mem_unmap(page);

    // The child makes the comparison and hands back 0 for a match or 1; the expectation itself is
    // checked in the parent.
    EXPECT_EQ(in_child([&] {
                  uint8_t seen[sizeof(bytes)] = {};
                  sdk::sdk_ret_t ret = sdk::asic::asic_mem_read(ADDR + 100, seen, sizeof(seen));
                  return ret == sdk::SDK_RET_OK && memcmp(seen, bytes, sizeof(bytes)) == 0 ? 0 : 1;
              }),
              0);
}

TEST_F(AsicMemTest, ReadsOnlyCardMemory)
{
    // end is the first address past card memory: 8 bytes at end - 8 just fit, while at end - 4 the
    // last 4 would lie outside.
    uint64_t end = cardsim::HBM_BASE_ADDR + sdk::lib::pal_mem_get_phys_totalsize();
    uint8_t buf[8] = {};
    const struct {
        const char *what;
        uint64_t addr;
        uint8_t *data;
        uint32_t len;
        sdk::sdk_ret_t ret;
    } cases[] = {
        {"start of card memory", cardsim::HBM_BASE_ADDR, buf, 8, sdk::SDK_RET_OK},
        {"last bytes", end - 8, buf, 8, sdk::SDK_RET_OK},
        {"runs past the end", end - 4, buf, 8, sdk::SDK_RET_INVALID_ARG},
        {"below card memory", cardsim::HBM_BASE_ADDR - 8, buf, 8, sdk::SDK_RET_INVALID_ARG},
        {"null buffer", ADDR, nullptr, 8, sdk::SDK_RET_INVALID_ARG},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sdk::asic::asic_mem_read(c.addr, c.data, c.len), c.ret) << c.what;
    }
}

TEST_F(AsicMemTest, LogsWhatItReadAndFailsOnceWhenAsked)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(sdk::asic::asic_mem_write(ADDR, bytes, sizeof(bytes)), sdk::SDK_RET_OK);
    // Logging starts after the write, so the log holds the two reads alone.
    chipsim::log_start();
    // The default count is 1: the first read below takes the failure and the second is served
    // normally.
    chipsim::fail_next(chipsim::call_e::MEM_READ);
    uint8_t seen[4] = {};
    EXPECT_EQ(sdk::asic::asic_mem_read(ADDR, seen, 4, true), sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(sdk::asic::asic_mem_read(ADDR, seen, 4), sdk::SDK_RET_OK);
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + 4), std::vector<uint8_t>(bytes, bytes + 4));

    std::vector<chipsim::call_s> log = chipsim::calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].call, chipsim::call_e::MEM_READ);
    EXPECT_EQ(log[0].ret, sdk::SDK_RET_HW_READ_ERR);
    // The read-through flag of the first read is logged as its mode, true becoming 1.
    EXPECT_EQ(log[0].mode, 1u);
    // An injected failure is returned before the read is attempted, so there are no bytes to log.
    EXPECT_TRUE(log[0].data.empty());
    EXPECT_EQ(log[1].addr, ADDR);
    EXPECT_EQ(log[1].length, 4u);
    EXPECT_EQ(log[1].data, std::vector<uint8_t>(bytes, bytes + 4));
}

}    // namespace

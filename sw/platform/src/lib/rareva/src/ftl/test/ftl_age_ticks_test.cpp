// Age timeouts between seconds and ticks, and their byte order in a record.
#include <gtest/gtest.h>

#include "rareva/ftl_age_ticks.hpp"

namespace {

constexpr uint64_t GHZ = 1000000000ull;

TEST(FtlAgeTicks, SecondsBecomeTicksOfTheCoreClockAndBackRoundedDown)
{
    const struct {
        uint32_t secs;
        uint64_t hz;
        uint32_t ticks;
        uint32_t back;
    } cases[] = {
        {300, GHZ, 35762, 299},
        {30, GHZ, 3576, 29},
        // Beyond the longest timeout a command may set: 16383 s.
        {20000, GHZ, 1953005, 16382},
        {16383, GHZ, 1953005, 16382},
        {0, GHZ, 0, 0},
        // No clock: a set stores 0 ticks, a get reports 0 s.
        {300, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ftl_age_secs_to_ticks(c.secs, c.hz), c.ticks) << c.secs << " s at " << c.hz;
        EXPECT_EQ(ftl_age_ticks_to_secs(c.ticks, c.hz), c.back) << c.secs << " s at " << c.hz;
    }
    EXPECT_EQ(ftl_age_ticks_to_secs(35762, 0), 0u);
}

TEST(FtlAgeTicks, RecordsKeepTicksBigEndian)
{
    uint8_t rec[64] = {};
    ftl_age_ticks_store(rec, 40, 35762);    // 0x00008BB2
    EXPECT_EQ(rec[39], 0);
    EXPECT_EQ(rec[40], 0x00);
    EXPECT_EQ(rec[41], 0x00);
    EXPECT_EQ(rec[42], 0x8B);
    EXPECT_EQ(rec[43], 0xB2);
    EXPECT_EQ(rec[44], 0);
    EXPECT_EQ(ftl_age_ticks_load(rec, 40), 35762u);
}

}    // namespace

/*
 * Drives the SerDes register calls on one port: firmware registers are written lane by lane, then
 * readiness and interrupt answers are checked against them, followed by out-of-range receivers,
 * registers and ports.
 */
#include "pciesvc/pciesd.hpp"

#include <gtest/gtest.h>

using namespace pciesd;

namespace {

constexpr int PORT = 5;

TEST(SerDesTest, OnlyLanesWithFirmwareAnswer)
{
    // The registers live in a file, so revisions left by an earlier run are cleared first.
    for (int lane = 0; lane < 16; lane++) {
        ASSERT_EQ(pciesd_sbus_wr(lane_sbus_addr(PORT, lane), REG_FW_REVISION, 0, 1), 0);
    }
    EXPECT_EQ(pciesd_lanes_ready(PORT, 0xFFFF), 0);
    for (int lane : {0, 1}) {
        const uint32_t addr = lane_sbus_addr(PORT, lane);
        ASSERT_EQ(pciesd_sbus_wr(addr, REG_FW_REVISION, 0x10A5, 1), 0);
        ASSERT_EQ(pciesd_sbus_wr(addr, REG_BUILD, 0x2047, 1), 0);
        ASSERT_EQ(pciesd_sbus_wr(addr, REG_ENG_RELEASE, 0x0003, 1), 0);
    }
    EXPECT_EQ(pciesd_lanes_ready(PORT, 0xFFFF), 0x3);
    EXPECT_EQ(pciesd_lanes_ready(PORT, 0x2), 0x2);

    // The last pair matches no entry of the answer table, so its data 0x55 comes back.
    const struct {
        uint16_t code, data, answer;
    } interrupts[] = {{0, 0, 0x10A5}, {0x3F, 0, 0x2047}, {0, 1, 0x0003}, {0x14, 0x55, 0x55}};
    for (const auto &i : interrupts) {
        uint16_t results[16] = {};
        // A marker that must survive, as lane 2 is not in mask 0x3.
        results[2] = 0xBEEF;
        ASSERT_EQ(pciesd_core_interrupt(PORT, 0x3, i.code, i.data, results), 0);
        EXPECT_EQ(results[0], i.answer) << i.code;
        EXPECT_EQ(results[1], i.answer) << i.code;
        EXPECT_EQ(results[2], 0xBEEF) << "outside the mask";
        EXPECT_EQ(pciesd_sbus_rd(lane_sbus_addr(PORT, 1), REG_INTR_CODE), i.code);
    }
}

TEST(SerDesTest, OutOfRangeIsRefused)
{
    EXPECT_EQ(pciesd_sbus_rd(256, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pciesd_sbus_rd(1, 256), 0xFFFFFFFFu);
    EXPECT_LT(pciesd_sbus_wr(256, 0, 1, 0), 0);
    uint16_t results[16];
    // Port 8 would map to receiver 129, which exists, so the port check itself must refuse it.
    EXPECT_LT(pciesd_core_interrupt(8, 1, 0, 0, results), 0);
    EXPECT_LT(pciesd_core_interrupt(PORT, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(pciesd_lanes_ready(-1, 0xFFFF), 0);
}

}    // namespace

/*
 * Checks the parser on a zeroed buffer with a few bytes set: fractions dropped, each threshold
 * from its own offset, negatives as 0, null data refused.
 */
#include <gtest/gtest.h>

#include "sdk/platform/xcvr/qsfp_temp.hpp"

namespace {

TEST(QsfpTemperature, TakesWholeDegreesOfEachField)
{
    uint8_t bytes[sdk::platform::QSFP_MONITOR_BYTES] = {};
    bytes[22] = 41;
    bytes[23] = 0xC0;    // 41.75 °C
    bytes[128] = 75;
    bytes[132] = 70;
    sdk::types::xcvr_temperature_s t{};
    ASSERT_EQ(sdk::platform::parse_qsfp_temperature(bytes, &t), 0);
    EXPECT_EQ(t.temperature, 41u);
    EXPECT_EQ(t.alarm_temperature, 75u);
    EXPECT_EQ(t.warning_temperature, 70u);

    // Read as unsigned this byte would be 251, so the check catches a lost sign.
    bytes[22] = 0xFB;    // -5 °C
    ASSERT_EQ(sdk::platform::parse_qsfp_temperature(bytes, &t), 0);
    EXPECT_EQ(t.temperature, 0u);
    EXPECT_EQ(sdk::platform::parse_qsfp_temperature(nullptr, &t), -1);
}

}    // namespace

/*
 * Checks MAC text in both directions and the pipeline question, first with real results and then
 * with results injected through callrecord. Numbers passed for output start at 1, so that a 0
 * found afterwards must have been written by the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "callrecord/callrecord.hpp"
#include "odds/odds.hpp"

namespace {

TEST(MacText, GoodTextRoundTrips)
{
    const struct {
        const char *text;
        uint64_t mac;
        const char *printed;    // lower case
    } cases[] = {
        {"00:de:ad:be:ef:00", 0xDEADBEEF00ull, "00:de:ad:be:ef:00"},
        {"01:02:03:04:05:06", 0x010203040506ull, "01:02:03:04:05:06"},
        {"AA:bb:Cc:dD:EE:ff", 0xAABBCCDDEEFFull, "aa:bb:cc:dd:ee:ff"},
        {"00:00:00:00:00:00", 0, "00:00:00:00:00:00"},
        {"ff:ff:ff:ff:ff:ff", 0xFFFFFFFFFFFFull, "ff:ff:ff:ff:ff:ff"},
    };
    for (const auto &c : cases) {
        uint64_t mac = 1;
        EXPECT_EQ(mac_from_str(c.text, &mac), 0) << c.text;
        EXPECT_EQ(mac, c.mac) << c.text;
        char buf[MAC_STR_LEN];
        // Printing gives lower case whatever the input was, so "AA:bb:Cc:dD:EE:ff" comes back as
        // "aa:bb:cc:dd:ee:ff".
        EXPECT_STREQ(mac_to_str(mac, buf, sizeof(buf)), c.printed);
    }
}

TEST(MacText, BadTextIsRefusedAsZero)
{
    // Several of these are exactly 17 characters long, such as "0:de:ad:be:ef:001" and the one
    // with dashes. They pass the length check and have to be refused by the digit or colon checks.
    const char *const bad[] = {
        "",
        "00:de:ad:be:ef",            // five octets
        "00:de:ad:be:ef:00:11",      // seven
        "00:de:ad:be:ef:0",          // short octet
        "0:de:ad:be:ef:001",         // pairs misplaced
        "00-de-ad-be-ef-00",         // other separator
        "00:de:ad:be:ef:0g",
        " 00:de:ad:be:ef:0",
        "00:de:ad:be:ef:00 ",
        "+0:de:ad:be:ef:00",
    };
    for (const char *text : bad) {
        uint64_t mac = 1;
        EXPECT_EQ(mac_from_str(text, &mac), -1) << '"' << text << '"';
        EXPECT_EQ(mac, 0u) << '"' << text << '"';
    }
    uint64_t mac = 1;
    EXPECT_EQ(mac_from_str(nullptr, &mac), -1);
    EXPECT_EQ(mac, 0u);
}

TEST(MacText, PrintingTakesTheLow48BitsIntoABufferLargeEnough)
{
    char buf[MAC_STR_LEN];
    // The top 16 bits, 0xFFFF, are dropped; the low 48 are 0x0000DEADBEEF.
    EXPECT_STREQ(mac_to_str(0xFFFF0000DEADBEEFull, buf, sizeof(buf)), "00:00:de:ad:be:ef");
    // 17 bytes would hold the characters but not the NUL.
    EXPECT_EQ(mac_to_str(1, buf, MAC_STR_LEN - 1), nullptr);
    EXPECT_EQ(mac_to_str(1, nullptr, MAC_STR_LEN), nullptr);
}

TEST(Odds, InjectedFailuresAndTheLog)
{
    callrecord::reset();
    callrecord::log_start();
    callrecord::fail_next("mac_from_str", -1);
    uint64_t mac = 1;
    EXPECT_EQ(mac_from_str("00:de:ad:be:ef:00", &mac), -1);
    EXPECT_EQ(mac, 0u);
    EXPECT_EQ(mac_from_str("00:de:ad:be:ef:00", &mac), 0);
    // The injected failure is logged along with the real call, with its arguments.
    ASSERT_EQ(callrecord::calls("mac_from_str").size(), 2u);
    EXPECT_EQ(callrecord::calls("mac_from_str")[0].args, "str=00:de:ad:be:ef:00");

    EXPECT_TRUE(mpu_prog_info_needed("vamir"));
    EXPECT_FALSE(mpu_prog_info_needed("other"));
    // Here the injected value 0 is an ordinary answer, "not needed", and so turns the true seen
    // above into false.
    callrecord::fail_next("mpu_prog_info_needed", 0);
    EXPECT_FALSE(mpu_prog_info_needed("vamir"));
    callrecord::reset();
}

}    // namespace

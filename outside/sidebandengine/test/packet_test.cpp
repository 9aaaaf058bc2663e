/*
 * Checks the packet layout byte by byte, the round trip through encode and decode, and that decode
 * refuses damaged input.
 */
#include <gtest/gtest.h>

#include "sdk/platform/ncsi/ncsi_packet.hpp"

namespace {

using namespace sdk::platform::ncsi::packet;

TEST(NcsiPacket, EncodesHeaderPaddedPayloadAndChecksum)
{
    // Nine payload bytes are padded to 12, so the packet takes 16 + 12 + 4 = 32 bytes.
    packet_s p{0, 7, SET_VLAN_FILTER, 1, {0, 0, 0, 100, 0, 0, 2, 1, 9}};
    auto v = encode(p);
    ASSERT_EQ(v.size(), 16u + 12 + 4);
    EXPECT_EQ(v[1], 0x01);
    EXPECT_EQ(v[3], 7);
    EXPECT_EQ(v[4], SET_VLAN_FILTER);
    EXPECT_EQ(v[5], 1);
    EXPECT_EQ(get16(&v[6]), 9);
    EXPECT_EQ(v[16 + 9], 0);
    // The words of the packet and its checksum add up to zero.
    uint32_t sum = 0;
    // Stops at 28, where the checksum starts; adding that wraps the 32-bit sum to 0.
    for (size_t i = 0; i < 28; i += 2) {
        sum += get16(&v[i]);
    }
    EXPECT_EQ(sum + get32(&v[28]), 0u);

    auto back = decode(v.data(), v.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->payload, p.payload);
    EXPECT_EQ(back->iid, 7);
}

TEST(NcsiPacket, RefusesDamagedPackets)
{
    // With no payload the packet is 20 bytes, its checksum at 16 to 19. Each case breaks one
    // thing: a length of 0x40 would cover 80 bytes, and the short case changes only the length
    // passed, since byte 0 is 0 already.
    auto good = encode(packet_s{0, 1, GET_VERSION_ID, 0, {}});
    struct {
        const char *what;
        size_t at;
        uint8_t value;
        size_t len;
    } const cases[] = {
        {"checksum", 17, 0x55, good.size()},
        {"header revision", 1, 0x02, good.size()},
        {"payload past the end", 7, 0x40, good.size()},
        {"short", 0, 0, 19},
    };
    for (const auto &c : cases) {
        auto bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(decode(bad.data(), c.len)) << c.what;
    }
}

}    // namespace

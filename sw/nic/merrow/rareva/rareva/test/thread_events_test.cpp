// The IPC events decoded as the device manager takes them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rareva/thread_events.hpp"
#include "sdk/test/support.hpp"

using sdk::platform::port_status_s;
using sdk::test::unpacked;

namespace {

// Checks how raw event payloads become port status records. The helper builds a zeroed buffer and
// writes 32-bit words into it in host byte order; an offset plus four must stay within the length,
// as the copy is unchecked. The tests pass such buffers to the port, transceiver and host device
// decoders, which fill the caller's record and return false when the payload is too short.
std::vector<uint8_t>
payload (size_t length, std::initializer_list<std::pair<size_t, uint32_t>> words)
{
    std::vector<uint8_t> p(length, 0);
    for (auto [offset, value] : words) {
        memcpy(p.data() + offset, &value, sizeof(value));
    }
    return p;
}

TEST(ThreadEvents, PortEventStatusSpeedAndFec)
{
    // Statuses other than 1 and 2 become NONE, and code 8, past the known speeds, gives speed 0
    // without the event being refused.
    const struct {
        uint32_t status, code;
        uint8_t want_status;
        uint32_t want_speed;
    } cases[] = {
        {1, 0, sdk::platform::PORT_OPER_STATUS_DOWN, 0},
        {2, 1, sdk::platform::PORT_OPER_STATUS_UP, 1000},
        {3, 2, sdk::platform::PORT_OPER_STATUS_NONE, 10000},
        {0, 3, sdk::platform::PORT_OPER_STATUS_NONE, 25000},
        {2, 4, sdk::platform::PORT_OPER_STATUS_UP, 40000},
        {2, 5, sdk::platform::PORT_OPER_STATUS_UP, 50000},
        {2, 6, sdk::platform::PORT_OPER_STATUS_UP, 100000},
        {2, 7, sdk::platform::PORT_OPER_STATUS_UP, 200000},
        {2, 8, sdk::platform::PORT_OPER_STATUS_UP, 0},
    };
    for (const auto &c : cases) {
        auto p = payload(24, {{0, 29}, {8, 0x11010001}, {12, c.status}, {16, c.code}, {20, 0x102}});
        port_status_s st;
        // Filled with ones first, so the zero check on xcvr.state proves that the decoder clears
        // what it does not set.
        memset(&st, 0xff, sizeof(st));
        ASSERT_TRUE(rareva::port_event_decode(p.data(), p.size(), &st));
        EXPECT_EQ(unpacked(st.id), 0x11010001u);
        EXPECT_EQ(st.status, c.want_status) << "status " << c.status;
        EXPECT_EQ(unpacked(st.speed), c.want_speed) << "code " << c.code;
        EXPECT_EQ(st.fec_type, 2) << "the low byte";
        EXPECT_EQ(st.xcvr.state, 0) << "the rest zero";
    }
}

TEST(ThreadEvents, XcvrEventCarriesTheSpromAt36)
{
    // Wide words show the narrowing: 0x103 becomes state 3, 0x12345 becomes pid 0x2345 and 0x202
    // becomes phy 2. The length is 36 + 256.
    auto p = payload(292, {{8, 7}, {16, 0x103}, {20, 0x12345}, {24, 0x202}});
    for (size_t i = 0; i < 256; i++) {
        p[36 + i] = uint8_t(i ^ 0x5a);
    }
    port_status_s st;
    ASSERT_TRUE(rareva::xcvr_event_decode(p.data(), p.size(), &st));
    EXPECT_EQ(unpacked(st.id), 7u);
    EXPECT_EQ(st.xcvr.state, 3);
    EXPECT_EQ(unpacked(st.xcvr.pid), 0x2345);
    EXPECT_EQ(st.xcvr.phy, 2) << "the cable type";
    EXPECT_EQ(memcmp(st.xcvr.sprom, p.data() + 36, 256), 0);
    EXPECT_EQ(st.status, 0);
}

TEST(ThreadEvents, HostDevEventsTakeTheLifAt8)
{
    // Only the low 16 bits of 0xabcd0042 are the lif, hence 0x42.
    auto p = payload(12, {{0, 19}, {8, 0xabcd0042}});
    port_status_s st;
    uint16_t lif = 0;
    ASSERT_TRUE(rareva::host_dev_event_decode(p.data(), p.size(), true, &st, &lif));
    EXPECT_EQ(lif, 0x42);
    EXPECT_EQ(st.status, sdk::platform::PORT_OPER_STATUS_UP);
    EXPECT_EQ(unpacked(st.id), 0u);
    // The same bytes now give DOWN: the status follows the flag, not the payload.
    ASSERT_TRUE(rareva::host_dev_event_decode(p.data(), p.size(), false, &st, &lif));
    EXPECT_EQ(st.status, sdk::platform::PORT_OPER_STATUS_DOWN);
}

// A sender's short payload is refused, never read past its end.
TEST(ThreadEvents, ShortPayloadsAreRefused)
{
    std::vector<uint8_t> p(291, 0);
    port_status_s st;
    uint16_t lif;
    // One byte short of the 24 used above; likewise 291 against 292, while 9 bytes cut the 16-bit
    // lif at offset 8 in half.
    EXPECT_FALSE(rareva::port_event_decode(p.data(), 23, &st));
    EXPECT_FALSE(rareva::port_event_decode(nullptr, 0, &st));
    EXPECT_FALSE(rareva::xcvr_event_decode(p.data(), 291, &st));
    EXPECT_FALSE(rareva::host_dev_event_decode(p.data(), 9, true, &st, &lif));
}

}    // namespace

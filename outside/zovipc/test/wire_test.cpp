// The frame check and the peer check: what another process sends is
// refused unless it comes whole and well-formed from an allowed user.
#include <gtest/gtest.h>

#include <cstring>

#include "../transport.hpp"
#include "../wire.hpp"

namespace wire = sdk::ipc::wire;

namespace {

std::vector<uint8_t>
good_frame (void)
{
    return wire::encode(wire::kind::request, 2, 5, "spec", 4);
}

TEST(IpcWire, EncodedHeaderReadsBack)
{
    auto bytes = good_frame();
    ASSERT_EQ(bytes.size(), wire::k_header_size + 4);
    auto h = wire::decode_header(bytes.data(), bytes.size());
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->kind, static_cast<uint8_t>(wire::kind::request));
    EXPECT_EQ(h->msg_id, 2u);
    EXPECT_EQ(h->sender, 5u);
    EXPECT_EQ(h->length, 4u);
    EXPECT_EQ(memcmp(bytes.data() + wire::k_header_size, "spec", 4), 0);
}

TEST(IpcWire, MalformedHeadersAreRefused)
{
    struct case_s {
        const char *what;
        size_t offset;       // byte of the header to change
        uint32_t value;      // written there, 32 bits (or 8 for kind and reserved)
        bool wide;
    };
    const case_s cases[] = {
        {"wrong magic", offsetof(wire::header_s, magic), 0x12345678, true},
        {"kind 0", offsetof(wire::header_s, kind), 0, false},
        {"unknown kind", offsetof(wire::header_s, kind), 4, false},
        {"reserved byte set", offsetof(wire::header_s, reserved) + 1, 1, false},
        {"payload too long", offsetof(wire::header_s, length), wire::k_max_payload + 1, true},
    };
    for (const auto &c : cases) {
        auto bytes = good_frame();
        memcpy(bytes.data() + c.offset, &c.value, c.wide ? 4 : 1);
        EXPECT_FALSE(wire::decode_header(bytes.data(), bytes.size())) << c.what;
    }
    auto bytes = good_frame();
    EXPECT_FALSE(wire::decode_header(bytes.data(), wire::k_header_size - 1)) << "short header";
}

}    // namespace

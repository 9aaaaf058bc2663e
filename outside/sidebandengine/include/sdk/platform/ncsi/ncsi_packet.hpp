// NC-SI control packets (DMTF DSP0222): a 16-byte header, the payload
// padded to 4 bytes, and a 32-bit checksum; every number is big endian.
// Commands and responses are built and read here, by the engine and by
// whoever plays the management controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdk::platform::ncsi::packet {

constexpr size_t k_header_len = 16;
constexpr size_t k_checksum_len = 4;
constexpr uint8_t k_header_revision = 0x01;
constexpr uint8_t k_response_bit = 0x80;
constexpr uint16_t k_max_payload = 0x0FFF;

// Command types of the subset the engine serves.
enum cmd_type_e : uint8_t {
    CLEAR_INITIAL_STATE = 0x00,
    SELECT_PACKAGE = 0x01,
    DESELECT_PACKAGE = 0x02,
    ENABLE_CHANNEL = 0x03,
    DISABLE_CHANNEL = 0x04,
    RESET_CHANNEL = 0x05,
    ENABLE_CHANNEL_NETWORK_TX = 0x06,
    DISABLE_CHANNEL_NETWORK_TX = 0x07,
    GET_LINK_STATUS = 0x0A,
    SET_VLAN_FILTER = 0x0B,
    ENABLE_VLAN = 0x0C,
    DISABLE_VLAN = 0x0D,
    SET_MAC_ADDRESS = 0x0E,
    ENABLE_BROADCAST_FILTER = 0x10,
    DISABLE_BROADCAST_FILTER = 0x11,
    ENABLE_GLOBAL_MULTICAST_FILTER = 0x12,
    DISABLE_GLOBAL_MULTICAST_FILTER = 0x13,
    GET_VERSION_ID = 0x15,
    GET_CAPABILITIES = 0x16,
};

// Response and reason codes.
constexpr uint16_t RESP_COMPLETED = 0x0000;
constexpr uint16_t RESP_FAILED = 0x0001;
constexpr uint16_t RESP_UNSUPPORTED = 0x0003;
constexpr uint16_t REASON_NONE = 0x0000;
constexpr uint16_t REASON_INVALID_PARAM = 0x0002;
constexpr uint16_t REASON_INVALID_LENGTH = 0x0005;
constexpr uint16_t REASON_UNKNOWN_COMMAND = 0x7FFF;

struct packet_s {
    uint8_t mc_id = 0;
    uint8_t iid = 0;        // instance id
    uint8_t type = 0;
    uint8_t channel = 0;    // package id in bits 5 to 7, channel in 0 to 4
    std::vector<uint8_t> payload;
};

// The two's complement of the sum of the 16-bit words of header and padded
// payload.
uint32_t checksum(const uint8_t *bytes, size_t len);
// Header, padded payload and checksum.
std::vector<uint8_t> encode(const packet_s &p);
// Empty for a packet that is short, of another header revision, whose
// payload length passes its end or whose checksum is wrong.
std::optional<packet_s> decode(const uint8_t *bytes, size_t len);

inline uint16_t
get16 (const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t
get32 (const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
inline void
put16 (std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(x >> 8);
    v.push_back(x & 0xFF);
}
inline void
put32 (std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
}

}    // namespace sdk::platform::ncsi::packet

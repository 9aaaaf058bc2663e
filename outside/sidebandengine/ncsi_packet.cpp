/*
 * Turns a packet_s into wire bytes and back. Both encode and decode take the covered length from
 * padded and the sum from checksum, so they agree on the bytes that are protected: the header and
 * the payload with its padding.
 */
#include "sdk/platform/ncsi/ncsi_packet.hpp"

namespace sdk::platform::ncsi::packet {

namespace {

size_t
padded (size_t len)
{
    // Rounds up to a multiple of 4: 9 gives 12, and 12 stays 12.
    return (len + 3) & ~size_t{3};
}

}    // namespace

uint32_t
checksum (const uint8_t *bytes, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) {
        sum += get16(bytes + i);
    }
    // An odd last byte counts as the high half of a word whose low half is 0.
    if (len % 2) {
        sum += static_cast<uint32_t>(bytes[len - 1]) << 8;
    }
    return ~sum + 1;
}

std::vector<uint8_t>
encode (const packet_s &p)
{
    std::vector<uint8_t> v = {p.mc_id, k_header_revision, 0, p.iid, p.type, p.channel};
    put16(v, static_cast<uint16_t>(p.payload.size() & k_max_payload));
    v.resize(k_header_len, 0);
    v.insert(v.end(), p.payload.begin(), p.payload.end());
    v.resize(k_header_len + padded(p.payload.size()), 0);
    put32(v, checksum(v.data(), v.size()));
    return v;
}

std::optional<packet_s>
decode (const uint8_t *bytes, size_t len)
{
    if (len < k_header_len + k_checksum_len || bytes[1] != k_header_revision) {
        return std::nullopt;
    }
    size_t payload_len = get16(bytes + 6) & k_max_payload;
    size_t covered = k_header_len + padded(payload_len);
    // The length test must come first, as it keeps get32 and checksum within the buffer. A payload
    // of 9 covers 28 bytes and needs a len of at least 32; bytes after the checksum are ignored.
    if (covered + k_checksum_len > len || get32(bytes + covered) != checksum(bytes, covered)) {
        return std::nullopt;
    }
    packet_s p;
    p.mc_id = bytes[0];
    p.iid = bytes[3];
    p.type = bytes[4];
    p.channel = bytes[5];
    p.payload.assign(bytes + k_header_len, bytes + k_header_len + payload_len);
    return p;
}

}    // namespace sdk::platform::ncsi::packet

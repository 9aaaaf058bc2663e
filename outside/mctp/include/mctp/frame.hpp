// A frame of the I2C binding's bus: destination endpoint id, source
// endpoint id, the tag byte (tag and tag-owner flag, as mctp.hpp), then the
// message.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mctp/mctp.hpp"

namespace mctp_frame {

constexpr size_t k_header_len = 3;

struct frame_s {
    mctp_eid_t dest;
    mctp_eid_t src;
    uint8_t tag;    // tag and tag-owner flag
    std::vector<uint8_t> message;
};

inline std::vector<uint8_t>
encode (const frame_s &f)
{
    std::vector<uint8_t> bytes{f.dest, f.src, f.tag};
    bytes.insert(bytes.end(), f.message.begin(), f.message.end());
    return bytes;
}

// Empty for a frame without a whole header or with a message longer than
// the library carries.
inline std::optional<frame_s>
decode (const uint8_t *bytes, size_t len)
{
    if (len < k_header_len || len - k_header_len > MCTP_MAX_MESSAGE) {
        return std::nullopt;
    }
    return frame_s{bytes[0], bytes[1], bytes[2],
                   std::vector<uint8_t>(bytes + k_header_len, bytes + len)};
}

}    // namespace mctp_frame

// The frame of a message between processes: a fixed header, then the
// payload. Both ends run on one card, so fields are in the host's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdk::ipc::wire {

enum class kind : uint8_t { broadcast = 1, request = 2, reply = 3 };

constexpr uint32_t k_magic = 0x4350495a;            // "ZIPC"
constexpr uint32_t k_max_payload = 1u << 20;

struct header_s {
    uint32_t magic;
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t msg_id;
    uint32_t sender;
    uint32_t length;
};
constexpr size_t k_header_size = sizeof(header_s);

struct frame_s {
    header_s header;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> encode(kind k, uint32_t msg_id, uint32_t sender, const void *data,
                            size_t length);
// The header at the start of `bytes`, or nothing when there are too few
// bytes, the magic is wrong, the kind unknown, the reserved bytes set or
// the payload longer than k_max_payload.
std::optional<header_s> decode_header(const uint8_t *bytes, size_t count);

}    // namespace sdk::ipc::wire

/*
 * Packs a message into one contiguous frame and reads its header back, refusing a malformed one;
 * both ways copy the struct's raw bytes.
 */
#include "wire.hpp"

#include <cstring>

namespace sdk::ipc::wire {

std::vector<uint8_t>
encode (kind k, uint32_t msg_id, uint32_t sender, const void *data, size_t length)
{
    header_s h{k_magic, static_cast<uint8_t>(k), {0, 0, 0}, msg_id, sender,
               static_cast<uint32_t>(length)};
    std::vector<uint8_t> bytes(k_header_size + length);
    memcpy(bytes.data(), &h, k_header_size);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (length) {
        memcpy(bytes.data() + k_header_size, data, length);
    }
    return bytes;
}

std::optional<header_s>
decode_header (const uint8_t *bytes, size_t count)
{
    if (count < k_header_size) {
        return std::nullopt;
    }
    header_s h;
    memcpy(&h, bytes, k_header_size);
    // The range test relies on the kinds being consecutive, 1 to 3.
    bool known_kind = h.kind >= static_cast<uint8_t>(kind::broadcast) &&
                      h.kind <= static_cast<uint8_t>(kind::reply);
    bool reserved_clear = !h.reserved[0] && !h.reserved[1] && !h.reserved[2];
    if (h.magic != k_magic || !known_kind || !reserved_clear || h.length > k_max_payload) {
        return std::nullopt;
    }
    return h;
}

}    // namespace sdk::ipc::wire

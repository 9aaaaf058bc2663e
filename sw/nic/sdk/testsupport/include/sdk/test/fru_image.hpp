// Builds IPMI FRU images with correct checksums for the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace fru_test {

using bytes_t = std::vector<uint8_t>;

enum : uint8_t { BINARY = 0, SIXBIT = 2, TEXT = 3 };

// Appends in place: the vector grows once to its new size.
inline void
append (bytes_t &to, const bytes_t &more)
{
    size_t at = to.size();
    to.resize(at + more.size());
    std::copy(more.begin(), more.end(), to.begin() + at);
}

// The type and length byte, then the data. The length has six bits: a
// longer field would spill into the type.
inline bytes_t
field (uint8_t type, const bytes_t &data)
{
    constexpr size_t MAX_FIELD_BYTES = 0x3F;
    if (data.size() > MAX_FIELD_BYTES) {
        throw std::length_error("FRU field longer than 63 bytes");
    }
    bytes_t f = {static_cast<uint8_t>(type << 6 | data.size())};
    append(f, data);
    return f;
}

inline bytes_t
text (const std::string &s)
{
    return field(TEXT, bytes_t(s.begin(), s.end()));
}

inline uint8_t
checksum (const bytes_t &b, size_t from, size_t to)
{
    return static_cast<uint8_t>(-std::accumulate(b.begin() + from, b.begin() + to, 0u));
}

// An area: its leading bytes, the fields, the end marker, padding to a
// multiple of 8 and the checksum.
inline bytes_t
area (bytes_t head, const std::vector<bytes_t> &fields)
{
    for (const auto &f : fields) {
        append(head, f);
    }
    head.push_back(0xC1);
    head.resize((head.size() + 1 + 7) / 8 * 8);
    head[1] = static_cast<uint8_t>(head.size() / 8);
    head.back() = checksum(head, 0, head.size() - 1);
    return head;
}

struct spec_s {
    uint32_t minutes = 0;
    std::vector<bytes_t> board = {
        text("Talvenor"), text("Ferrow25 OCP  "), text("SN1234"), text("68-0015-02 01  "),
        text("fru1"),
        field(BINARY, {0x2A, 0, 0, 0}),                      // board-id 42
        field(BINARY, {0x03, 0x00}),                         // engineering change level 3
        field(BINARY, {0x10, 0x00}),                         // 16 MAC addresses
        field(BINARY, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}), // 02:00:00:00:00:00
    };
    std::vector<bytes_t> product = {
        text("Talvenor"), text("DPU"), text("PN-7  "), text("A1"), text("PSN9"),
        field(BINARY, {}), text("pfru"),
    };
    bool with_product = true;
};

// The whole image, zero-padded to size bytes.
inline bytes_t
build (const spec_s &spec = {}, size_t size = 512)
{
    bytes_t board = area({1, 0, 25, static_cast<uint8_t>(spec.minutes),
                          static_cast<uint8_t>(spec.minutes >> 8),
                          static_cast<uint8_t>(spec.minutes >> 16)},
                         spec.board);
    bytes_t product = spec.with_product ? area({1, 0, 25}, spec.product) : bytes_t{};
    bytes_t image(8);
    image[0] = 1;
    image[3] = 1;
    image[4] = spec.with_product ? static_cast<uint8_t>(1 + board.size() / 8) : 0;
    image[7] = checksum(image, 0, 7);
    append(image, board);
    append(image, product);
    image.resize(size);
    return image;
}

}    // namespace fru_test

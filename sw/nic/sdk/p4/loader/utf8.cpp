#include "utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace sdk::p4 {

namespace {

// The lead byte of a sequence of more than one byte: its marker bits, the
// sequence's length and the least code point that needs that length.
struct lead_s {
    uint8_t mask, marker;
    size_t length;
    uint32_t least;
};

constexpr lead_s leads[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

const lead_s *
lead_of (uint8_t byte)
{
    for (const lead_s &l : leads) {
        if ((byte & l.mask) == l.marker) {
            return &l;
        }
    }
    return nullptr;
}

}    // namespace

bool
is_utf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x80) {
            i++;
            continue;
        }
        const lead_s *lead = lead_of(byte);
        if (lead == nullptr || text.size() - i < lead->length) {
            return false;
        }
        uint32_t code = byte & ~lead->mask & 0xFF;
        for (size_t k = 1; k < lead->length; k++) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (next & 0x3F);
        }
        if (code < lead->least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += lead->length;
    }
    return true;
}

}    // namespace sdk::p4

#include "pktengine/frames.hpp"

namespace pktengine {

// Each set bit of the input, counted from the most significant bit of its
// first byte, adds the 32 key bits that start at the same position (key
// bits past the key's end are zero).
uint32_t toeplitz(const uint8_t (&key)[RSS_KEY_SIZE], const uint8_t *data, size_t len)
{
    uint32_t hash = 0;
    for (size_t i = 0; i < len; ++i) {
        uint64_t window = 0;    // key bits 8i .. 8i+39
        for (size_t k = 0; k < 5; ++k)
            window = window << 8 | (i + k < RSS_KEY_SIZE ? key[i + k] : 0);
        for (unsigned bit = 0; bit < 8; ++bit)
            if (data[i] & (0x80 >> bit))
                hash ^= uint32_t(window >> (8 - bit));
    }
    return hash;
}

}    // namespace pktengine

// The flow CRC from slice-by-8 tables, on any processor: eight bytes a step,
// each through the table that advances it by the bytes still to come in
// the step. It also finishes the bytes that the carry-less multiply paths
// leave after their whole blocks.
#include <algorithm>
#include <array>

#include "flow_crc32_paths.hpp"

namespace sdk::table {

namespace {

using slice_tables = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances a byte followed by k zero bytes.
constexpr slice_tables
make_tables (void)
{
    slice_tables t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t crc = b << 24;
        for (int i = 0; i < 8; i++) {
            crc = (crc << 1) ^ ((crc & 0x80000000u) ? uint32_t(FLOW_CRC32_POLY) : 0);
        }
        t[0][b] = crc;
    }
    for (int k = 1; k < 8; k++) {
        for (uint32_t b = 0; b < 256; b++) {
            t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
        }
    }
    return t;
}

constexpr slice_tables TABLES = make_tables();

bool
every_processor (void)
{
    return true;
}

uint32_t
crc_forward (const uint8_t *data, size_t len)
{
    return flow_crc32_slice8(0, data, len);
}

uint32_t
crc_reversed (const uint8_t *data, size_t len)
{
    return flow_crc32_slice8_reversed(0, data, len);
}

}    // namespace

uint32_t
flow_crc32_slice8 (uint32_t crc, const uint8_t *p, size_t len)
{
    for (; len >= 8; p += 8, len -= 8) {
        uint32_t hi = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                             uint32_t(p[2]) << 8 | p[3]);
        crc = TABLES[7][hi >> 24] ^ TABLES[6][(hi >> 16) & 0xFF] ^
              TABLES[5][(hi >> 8) & 0xFF] ^ TABLES[4][hi & 0xFF] ^ TABLES[3][p[4]] ^
              TABLES[2][p[5]] ^ TABLES[1][p[6]] ^ TABLES[0][p[7]];
    }
    for (; len; p++, len--) {
        crc = (crc << 8) ^ TABLES[0][(crc >> 24) ^ *p];
    }
    return crc;
}

// Reversed a chunk at a time into a buffer the forward loop reads.
uint32_t
flow_crc32_slice8_reversed (uint32_t crc, const uint8_t *p, size_t len)
{
    uint8_t chunk[64];
    while (len) {
        size_t n = std::min(len, sizeof(chunk));
        std::reverse_copy(p + len - n, p + len, chunk);
        crc = flow_crc32_slice8(crc, chunk, n);
        len -= n;
    }
    return crc;
}

const flow_crc32_path_s FLOW_CRC32_TABLES = {"tables", every_processor, crc_forward, crc_reversed};

}    // namespace sdk::table

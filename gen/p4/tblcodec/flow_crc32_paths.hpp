// The ways the library computes the flow CRC (ftl/flow_crc32.hpp), one per
// instruction set: the slice-by-8 tables for any processor
// (flow_crc32_tables.cpp) and carry-less multiply where the processor has
// it (flow_crc32_x86_64.cpp, flow_crc32_aarch64.cpp, each empty when built
// for another architecture). The public functions (flow_crc32.cpp) take the
// first path of the list that the processor supports; tests reach each path
// through the same list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sdk::table {

struct flow_crc32_path_s {
    const char *name;
    bool (*supported)(void);    // whether this processor has the instructions
    uint32_t (*forward)(const uint8_t *data, size_t len);
    // The CRC of the bytes from data[len - 1] down to data[0].
    uint32_t (*reversed)(const uint8_t *data, size_t len);
};

// The paths built for this processor architecture, fastest first; the
// tables, which every processor runs, close the list.
std::span<const flow_crc32_path_s *const> flow_crc32_paths(void);

// The path the public functions take, chosen on first use.
const flow_crc32_path_s &flow_crc32_chosen_path(void);

// Within the library only: calls between its files stay direct, with no
// trip through the symbol tables of a shared library.
#pragma GCC visibility push(hidden)

constexpr uint64_t FLOW_CRC32_POLY = 0x104C11DB7ull;    // with its x^32 term

// The CRC after `crc` (that of the bytes before) of len more bytes, from
// the tables; the reversed one reads from p[len - 1] down to p[0].
uint32_t flow_crc32_slice8(uint32_t crc, const uint8_t *p, size_t len);
uint32_t flow_crc32_slice8_reversed(uint32_t crc, const uint8_t *p, size_t len);

extern const flow_crc32_path_s FLOW_CRC32_TABLES;
// x86-64: carry-less multiply on 512-bit, 256-bit and 128-bit registers.
extern const flow_crc32_path_s FLOW_CRC32_VPCLMUL512;
extern const flow_crc32_path_s FLOW_CRC32_VPCLMUL256;
extern const flow_crc32_path_s FLOW_CRC32_PCLMUL;
// AArch64: the polynomial multiply of the cryptographic extension.
extern const flow_crc32_path_s FLOW_CRC32_PMULL;

#pragma GCC visibility pop

}    // namespace sdk::table

// The flow table's hash: CRC-32 with the generator 0x04C11DB7, initial
// value 0, bytes taken most significant bit first, no reflection and no
// final exclusive-or ("123456789" gives 0x89A1897F).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::table {

uint32_t flow_crc32(const uint8_t *data, size_t len);

// The same CRC a byte at a time from a table, for any CPU.
uint32_t flow_crc32_table(const uint8_t *data, size_t len);

// The CRC of the bytes from data[len - 1] down to data[0].
uint32_t flow_crc32_reversed(const uint8_t *data, size_t len);

}    // namespace sdk::table

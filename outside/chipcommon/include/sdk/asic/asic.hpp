// Common chip services: raw reads and writes of card memory.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::asic {

enum asic_write_mode_e : uint32_t {
    ASIC_WRITE_MODE_BLOCKING = 0,
    ASIC_WRITE_MODE_NON_BLOCKING = 1,
    ASIC_WRITE_MODE_WRITE_THRU = 2,
};

// Writes len bytes at a card-memory address. Refuses an address range
// outside the board's memory and an unknown mode.
sdk_ret_t asic_mem_write(uint64_t addr, uint8_t *data, uint32_t len,
                         asic_write_mode_e mode = ASIC_WRITE_MODE_BLOCKING);

// Reads len bytes at a card-memory address into data; read_thru asks to
// bypass the chip's caches, which here hold nothing. Refuses what the write
// refuses.
sdk_ret_t asic_mem_read(uint64_t addr, uint8_t *data, uint32_t len, bool read_thru = false);

}    // namespace sdk::asic

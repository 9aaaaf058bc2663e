// The chip programming layer's raw write into card memory, which the
// loader uses to place program text.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::asic {

enum asic_write_mode_e : int;

sdk::sdk_ret_t asic_mem_write(uint64_t addr, uint8_t *data, uint32_t len,
                              asic_write_mode_e mode);

}    // namespace sdk::asic

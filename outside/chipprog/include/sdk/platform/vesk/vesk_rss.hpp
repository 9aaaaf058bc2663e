// The receive-DMA pipeline's RSS indirection table: where the chip finds
// it and the program that reads it.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::platform::vesk {

constexpr uint32_t VESK_NUM_STAGES = 8;
constexpr uint32_t VESK_NUM_STAGE_TABLES = 16;

// Refuses a stage or stage table the chip does not have, and a base
// outside card memory.
sdk::sdk_ret_t vesk_rss_table_config(uint32_t stage, uint32_t stage_tableid,
                                     uint64_t tbl_base, uint64_t pc);

}    // namespace sdk::platform::vesk

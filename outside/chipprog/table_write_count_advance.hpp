// The chip programming layer's own side of the per-table write counters.
#pragma once

#include <cstdint>

namespace sdk::asic::pd {

// Called after each entry write that reached the chip.
void table_write_count_advance(uint32_t tableid);

}    // namespace sdk::asic::pd

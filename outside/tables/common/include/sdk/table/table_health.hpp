// Fill state of a table from its use.
#pragma once

#include <cstdint>

#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

inline table_health_state_t
health_state (uint32_t in_use, uint32_t capacity)
{
    uint64_t percent = uint64_t(in_use) * 100 / capacity;
    return percent >= 95 ? TABLE_HEALTH_RED
           : percent >= 80 ? TABLE_HEALTH_YELLOW
                           : TABLE_HEALTH_GREEN;
}

}    // namespace sdk::table

// The generic table access that the engines program the chip through,
// owned by the P4 table library.
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace sdk::table {

// Bytes of the widest hardware key image a table has (the flow tables'
// 672 bits, rounded up to whole cache lines).
constexpr uint32_t HW_KEY_MAX_BYTES = 128;

// The property record of a table id from the loaded table map; null when
// the id has none.
inline p4pd_table_properties_t *
table_properties (uint32_t table_id)
{
    p4pd_table_properties_t *props = nullptr;
    if (p4pd_global_table_properties_get(table_id, &props) != P4PD_SUCCESS) {
        return nullptr;
    }
    return props;
}

}    // namespace sdk::table


// The pipeline's flow table: the flow-table core with the flow CRC as its
// hash and scratch entries for each thread slot.
#pragma once

#include <cstdint>

#include "ftl/flow_hash_entry.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/table/ftl_base.hpp"

namespace sdk::table {

class flow_hash : public ftl_base {
public:
    static constexpr uint32_t THREAD_SLOTS = ftl_base::THREAD_SLOTS;
    static constexpr int ENTRIES_PER_SLOT = 8;

    // Null when the table cannot be set up.
    static flow_hash *factory(sdk_table_factory_params_t *params);
    static void destroy(ftl_base *table);

    // What the core needs of the flow table table_id, from the table
    // description; false when the table has no hint table.
    static bool pipeline_info(uint32_t table_id, pipeline_info_s *info);

    // Table id 2 when none is given; 8 hint slots and 8 recirculations.
    sdk_ret_t init_(sdk_table_factory_params_t *params);
    sdk_ret_t genhash_(sdk_table_api_params_t *params) override;
    base_table_entry_t *get_entry(uint16_t thread_slot, int index) override;

    static flow_hash_entry_t entry_[THREAD_SLOTS][ENTRIES_PER_SLOT];
};

}    // namespace sdk::table

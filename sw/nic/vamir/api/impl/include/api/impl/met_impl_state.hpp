// The replication lists' state: the chip's multicast replication table in
// the card-memory region "mcast_repl".
#pragma once

#include <cstdint>

#include "api/state_base.hpp"
#include "sdk/table/met.hpp"

namespace api::impl {

class met_impl_state : public api::state_base {
public:
    static constexpr uint32_t MET_TABLE_ID = 49;
    static constexpr uint32_t NUM_ENTRIES = 65536;
    static constexpr uint32_t NUM_REPL_PER_ENTRY = 7;

    // The memory partition must be made; a table that cannot be made stops
    // start-up.
    met_impl_state();
    ~met_impl_state() override;

    sdk::table::met *met_table(void) const { return met_table_; }

private:
    sdk::table::met *met_table_ = nullptr;
};

}    // namespace api::impl

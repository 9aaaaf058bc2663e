/*
 * Owns the multicast replication table for the life of the state object: the constructor builds it
 * over a named memory region and the destructor destroys it.
 */
#include "api/impl/met_impl_state.hpp"

#include "api/impl/repl_entry.hpp"
#include "sdk/assert.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace api::impl {

namespace {

constexpr const char *MET_REGION = "mcast_repl";

}    // namespace

met_impl_state::met_impl_state ()
{
    sdk::platform::utils::mpartition *mpart = sdk::platform::utils::mpartition::get_instance();
    SDK_ASSERT(mpart != nullptr);
    // The table gets the region both as an address and as an offset, and repl_entry_data_to_str to
    // turn an entry's data into text.
    met_table_ = sdk::table::met::factory("replication_table", MET_TABLE_ID,
                                          mpart->start_addr(MET_REGION),
                                          mpart->start_offset(MET_REGION), NUM_ENTRIES,
                                          NUM_REPL_PER_ENTRY, REPL_DATA_SIZE, nullptr,
                                          repl_entry_data_to_str);
    SDK_ASSERT(met_table_ != nullptr);
}

met_impl_state::~met_impl_state ()
{
    sdk::table::met::destroy(met_table_);
}

}    // namespace api::impl

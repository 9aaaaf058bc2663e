#include "api/impl/l2seg_impl_state.hpp"

#include "api/impl/l2seg_impl.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4_api.hpp"

namespace api::impl {

void *
l2seg_impl::l2seg_key_func_get (void *entry)
{
    return static_cast<l2seg_impl *>(entry)->key_;
}

void *
l2seg_impl::l2seg_id_func_get (void *entry)
{
    return &static_cast<l2seg_impl *>(entry)->seg_id_;
}

void *
l2seg_impl::l2seg_intf_func_get (void *entry)
{
    return &static_cast<l2seg_impl *>(entry)->intf_;
}

l2seg_impl_state::l2seg_impl_state ()
{
    l2seg_idxr_ = sdk::lib::rte_indexer::factory(NUM_SEGMENTS, true, true);
    SDK_ASSERT(l2seg_idxr_ != nullptr);
    l2seg_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, l2seg_impl::l2seg_key_func_get,
                                      l2seg_impl::KEY_SIZE, true, false);
    SDK_ASSERT(l2seg_ht_ != nullptr);
    l2seg_id_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, l2seg_impl::l2seg_id_func_get,
                                         l2seg_impl::ID_SIZE, true, false);
    SDK_ASSERT(l2seg_id_ht_ != nullptr);
    l2seg_intf_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, l2seg_impl::l2seg_intf_func_get,
                                           l2seg_impl::INTF_SIZE, true, false);
    SDK_ASSERT(l2seg_intf_ht_ != nullptr);
    p4pd_table_properties_t *props = nullptr;
    if (p4pd_table_properties_get(L2SEG_TABLE_ID, &props) == P4PD_SUCCESS) {
        l2seg_tbl_ = sdk::table::directmap::factory(props->table_name, L2SEG_TABLE_ID,
                                                    props->num_entries,
                                                    props->sw_action_data_size, false, true,
                                                    nullptr);
    }
    SDK_ASSERT(l2seg_tbl_ != nullptr);
}

l2seg_impl_state::~l2seg_impl_state ()
{
    sdk::lib::rte_indexer::destroy(l2seg_idxr_);
    sdk::lib::ht::destroy(l2seg_ht_);
    sdk::lib::ht::destroy(l2seg_id_ht_);
    sdk::lib::ht::destroy(l2seg_intf_ht_);
    sdk::table::directmap::destroy(l2seg_tbl_);
}

}    // namespace api::impl

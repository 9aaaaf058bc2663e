#include "api/impl/lif_impl_state.hpp"

#include "api/impl/lif_impl.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace api::impl {

void *
lif_impl::lif_key_func_get (void *entry)
{
    return static_cast<lif_impl *>(entry)->key_;
}

void *
lif_impl::lif_id_func_get (void *entry)
{
    return &static_cast<lif_impl *>(entry)->id_;
}

lif_impl_state::lif_impl_state ()
{
    lif_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, lif_impl::lif_key_func_get, lif_impl::KEY_SIZE,
                                    true, false);
    SDK_ASSERT(lif_ht_ != nullptr);
    lif_id_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, lif_impl::lif_id_func_get,
                                       lif_impl::ID_SIZE, true, false);
    SDK_ASSERT(lif_id_ht_ != nullptr);
    p4pd_table_properties_t *props = nullptr;
    if (p4pluspd_txdma_table_properties_get(TX_RATE_LIMITER_TABLE_ID, &props) == P4PD_SUCCESS) {
        tx_rate_limiter_tbl_ = sdk::table::directmap::factory(
            props->table_name, TX_RATE_LIMITER_TABLE_ID, props->num_entries,
            props->sw_action_data_size, false, true, nullptr);
    }
    SDK_ASSERT(tx_rate_limiter_tbl_ != nullptr);
}

lif_impl_state::~lif_impl_state ()
{
    sdk::lib::ht::destroy(lif_ht_);
    sdk::lib::ht::destroy(lif_id_ht_);
    sdk::table::directmap::destroy(tx_rate_limiter_tbl_);
}

vamir_lif_impl_state::~vamir_lif_impl_state () = default;

}    // namespace api::impl

/*
 * Keeps the LIFs in two hash tables, one by object key and one by id, and owns the directmap of
 * the transmit rate limiter table. A LIF is linked into both hash tables or into neither: an
 * insert refused by the id table takes the key entry out again, and a remove does nothing unless
 * the LIF found under the key is the very one given. The tables hand back the LIF objects
 * themselves, so a LIF has to leave them before it is freed.
 */
#include "api/impl/lif_impl_state.hpp"

#include <cstring>

#include "api/impl/lif_impl.hpp"
#include "impl_trace.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace api::impl {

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

sdk::sdk_ret_t
lif_impl_state::insert (lif_impl *lif)
{
    sdk::sdk_ret_t ret = lif_ht_->insert(lif, &lif->ht_ctxt_);
    if (ret == sdk::SDK_RET_OK) {
        ret = lif_id_ht_->insert(lif, &lif->id_ht_ctxt_);
        if (ret != sdk::SDK_RET_OK) {
            lif_ht_->remove(&lif->key_);
        }
    }
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to insert lif %s, id %u to lif db, err %u", lif->key_.str(),
                       lif->id_, ret);
        return ret;
    }
    // Counted only once both tables hold the LIF, so that each decrement in remove answers one
    // increment here.
    if (lif->type_ == LIF_TYPE_HOST) {
        num_host_lifs_++;
    }
    return sdk::SDK_RET_OK;
}

void
lif_impl_state::remove (lif_impl *lif)
{
    // Another LIF may hold the id or the key when this one was refused.
    if (find(&lif->key_) != lif) {
        return;
    }
    lif_ht_->remove(&lif->key_);
    lif_id_ht_->remove(&lif->id_);
    if (lif->type_ == LIF_TYPE_HOST) {
        num_host_lifs_--;
    }
}

lif_impl *
lif_impl_state::find (uint16_t id) const
{
    return static_cast<lif_impl *>(lif_id_ht_->lookup(&id));
}

lif_impl *
lif_impl_state::find (const qdx_obj_key_s *key) const
{
    // The table compares KEY_SIZE bytes, so the id is copied into a zeroed buffer of that size and
    // any bytes beyond it are zero rather than stack contents.
    uint8_t store_key[lif_impl::KEY_SIZE] = {};
    memcpy(store_key, key->id, sizeof(key->id));
    return static_cast<lif_impl *>(lif_ht_->lookup(store_key));
}

sdk::sdk_ret_t
lif_impl_state::walk (bool (*cb)(void *obj, void *ctxt), void *ctxt)
{
    return lif_ht_->walk(cb, ctxt);
}

vamir_lif_impl_state::~vamir_lif_impl_state () = default;

}    // namespace api::impl

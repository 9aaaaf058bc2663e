/*
 * Stores the L2 segments in three hash tables, one per key type, and creates the index allocator
 * and the directly indexed l2seg table that programming a segment draws on. Insertion files a
 * segment in the one table its key type selects, and removal probes all three. The hash tables
 * read their keys through pointers into the segment object itself, so a segment's key, id and
 * interface must stay unchanged while it is recorded.
 */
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
    // The reserved field is part of the compared key, which is why find clears it before a lookup.
    l2seg_intf_ht_ = sdk::lib::ht::factory(NUM_BUCKETS, l2seg_impl::l2seg_intf_func_get,
                                           l2seg_impl::INTF_SIZE, true, false);
    SDK_ASSERT(l2seg_intf_ht_ != nullptr);
    p4pd_table_properties_t *props = nullptr;
    // The table's name, depth and action data size come from the P4 table properties, so these
    // must be readable before this object is constructed.
    if (p4pd_table_properties_get(L2SEG_TABLE_ID, &props) == P4PD_SUCCESS) {
        l2seg_tbl_ = sdk::table::directmap::factory(props->table_name, L2SEG_TABLE_ID,
                                                    props->num_entries,
                                                    props->sw_action_data_size, false, true,
                                                    nullptr);
    }
    SDK_ASSERT(l2seg_tbl_ != nullptr);
}

namespace {

bool
destroy_segment (void *entry, void *ctxt)
{
    (void)ctxt;
    l2seg_impl::destroy(static_cast<l2seg_impl *>(entry));
    // False keeps the walk going, so that one pass empties the whole table.
    return false;
}

}    // namespace

// The segments still recorded go with the store (each is in one table
// only); what they programmed stays on the chip.
l2seg_impl_state::~l2seg_impl_state ()
{
    // The callback frees the entry the walk stands on, hence walk_safe; the tables themselves may
    // go only after their segments.
    for (sdk::lib::ht *table : {l2seg_ht_, l2seg_id_ht_, l2seg_intf_ht_}) {
        table->walk_safe(destroy_segment, nullptr);
    }
    sdk::lib::rte_indexer::destroy(l2seg_idxr_);
    sdk::lib::ht::destroy(l2seg_ht_);
    sdk::lib::ht::destroy(l2seg_id_ht_);
    sdk::lib::ht::destroy(l2seg_intf_ht_);
    sdk::table::directmap::destroy(l2seg_tbl_);
}

// Reaches only the segments filed by object key, since those filed by id or by interface sit in
// the other two tables.
sdk::sdk_ret_t
l2seg_impl_state::walk (bool (*cb)(void *obj, void *ctxt), void *ctxt)
{
    return l2seg_ht_->walk_safe(cb, ctxt);
}

sdk::sdk_ret_t
l2seg_impl_state::insert (l2seg_impl *seg)
{
    sdk::sdk_ret_t ret;
    switch (seg->key_type()) {
    case QDX_L2SEG_KEY_TYPE_OBJ_KEY:
        ret = l2seg_ht_->insert(seg, seg->ht_ctxt());
        break;
    case QDX_L2SEG_KEY_TYPE_ID:
        ret = l2seg_id_ht_->insert(seg, seg->id_ht_ctxt());
        break;
    case QDX_L2SEG_KEY_TYPE_INTF:
        ret = l2seg_intf_ht_->insert(seg, seg->intf_ht_ctxt());
        break;
    default:
        // An unknown key type leaves the tables and the count untouched.
        return sdk::SDK_RET_INVALID_ARG;
    }
    if (ret == sdk::SDK_RET_OK) {
        num_l2segs_++;
    }
    return ret;
}

namespace {

// Another segment may sit under the same key of a table it was not
// recorded in (every segment has an id and an interface key): only the
// segment itself is taken out.
void
remove_if_held (sdk::lib::ht *table, void *key, l2seg_impl *seg)
{
    if (table->lookup(key) == seg) {
        table->remove(key);
    }
}

}    // namespace

// Call this only for a segment that insert accepted: the count drops without regard to whether a
// table held it.
void
l2seg_impl_state::remove (l2seg_impl *seg)
{
    uint16_t id = seg->seg_id();
    qdx_l2seg_intf_s intf = seg->intf();
    remove_if_held(l2seg_ht_, const_cast<uint8_t *>(seg->key()), seg);
    remove_if_held(l2seg_id_ht_, &id, seg);
    remove_if_held(l2seg_intf_ht_, &intf, seg);
    num_l2segs_--;
}

l2seg_impl *
l2seg_impl_state::find (const qdx_l2seg_intf_s *intf) const
{
    qdx_l2seg_intf_s key = *intf;
    key.reserved = 0;    // callers fill only the interface and the VLAN
    return static_cast<l2seg_impl *>(l2seg_intf_ht_->lookup(&key));
}

}    // namespace api::impl

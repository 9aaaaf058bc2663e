// The L2 segment store: segment ids, the segments by object key, by id and
// by interface, and the l2seg table.
#pragma once

#include <cstdint>

#include "api/state_base.hpp"
#include "sdk/lib/ht/ht.hpp"
#include "sdk/lib/indexer/rte_indexer.hpp"
#include "sdk/table/directmap.hpp"

struct qdx_l2seg_intf_s;

namespace api::impl {

class l2seg_impl;

class l2seg_impl_state : public api::state_base {
public:
    static constexpr uint32_t NUM_SEGMENTS = 4096;
    static constexpr uint32_t NUM_BUCKETS = 128;
    // The P4 table of the segments, whose table map must be loaded.
    static constexpr uint32_t L2SEG_TABLE_ID = 24;

    // A table or allocator that cannot be made stops start-up.
    l2seg_impl_state();
    ~l2seg_impl_state() override;

    // Visits the segments of the table by object key.
    sdk::sdk_ret_t walk(bool (*cb)(void *obj, void *ctxt), void *ctxt) override;

    // Records a segment in the table of its key type and counts it in;
    // the table's error when it holds the key, INVALID_ARG for another key
    // type.
    sdk::sdk_ret_t insert(l2seg_impl *seg);
    // Takes the segment out of every table that holds it, and out of the
    // count.
    void remove(l2seg_impl *seg);
    // The segment of an interface key, or null.
    l2seg_impl *find(const qdx_l2seg_intf_s *intf) const;

    sdk::lib::rte_indexer *l2seg_idxr(void) const { return l2seg_idxr_; }
    sdk::lib::ht *l2seg_ht(void) const { return l2seg_ht_; }
    sdk::lib::ht *l2seg_id_ht(void) const { return l2seg_id_ht_; }
    sdk::lib::ht *l2seg_intf_ht(void) const { return l2seg_intf_ht_; }
    sdk::table::directmap *l2seg_tbl(void) const { return l2seg_tbl_; }
    uint32_t num_l2segs(void) const { return num_l2segs_; }

private:
    sdk::lib::rte_indexer *l2seg_idxr_ = nullptr;
    uint32_t num_l2segs_ = 0;
    sdk::lib::ht *l2seg_ht_ = nullptr;
    sdk::lib::ht *l2seg_id_ht_ = nullptr;
    sdk::lib::ht *l2seg_intf_ht_ = nullptr;
    sdk::table::directmap *l2seg_tbl_ = nullptr;
};

}    // namespace api::impl

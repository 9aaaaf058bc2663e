// The LIF store: every LIF object by its object key and by its id, and the
// transmit policer table indexed by LIF id.
#pragma once

#include <cstdint>

#include "api/qdx_obj_key.hpp"
#include "api/state_base.hpp"
#include "sdk/lib/ht/ht.hpp"
#include "sdk/table/directmap.hpp"

namespace api::impl {

class lif_impl;

class lif_impl_state : public api::state_base {
public:
    // The transmit DMA program's policer table, whose table map must be
    // loaded. A table that cannot be made stops start-up.
    static constexpr uint32_t TX_RATE_LIMITER_TABLE_ID = 233;
    static constexpr uint32_t NUM_BUCKETS = 128;

    lif_impl_state();
    ~lif_impl_state() override;

    // Records a LIF under its key and under its id, and counts it when it
    // is a host LIF. A failed insert is logged and returned, with the LIF
    // in neither table.
    sdk::sdk_ret_t insert(lif_impl *lif);
    // Takes a recorded LIF out of both tables again.
    void remove(lif_impl *lif);
    lif_impl *find(uint16_t id) const;
    lif_impl *find(const qdx_obj_key_s *key) const;
    // Visits the LIFs by key until the callback returns true.
    sdk::sdk_ret_t walk(bool (*cb)(void *obj, void *ctxt), void *ctxt) override;

    sdk::lib::ht *lif_ht(void) const { return lif_ht_; }
    sdk::lib::ht *lif_id_ht(void) const { return lif_id_ht_; }
    sdk::table::directmap *tx_rate_limiter_tbl(void) const { return tx_rate_limiter_tbl_; }
    uint32_t num_host_lifs(void) const { return num_host_lifs_; }

protected:
    uint32_t num_host_lifs_ = 0;
    sdk::lib::ht *lif_ht_ = nullptr;
    sdk::lib::ht *lif_id_ht_ = nullptr;
    sdk::table::directmap *tx_rate_limiter_tbl_ = nullptr;
};

// The LIF store of this pipeline.
class vamir_lif_impl_state : public lif_impl_state {
public:
    vamir_lif_impl_state() = default;
    ~vamir_lif_impl_state() override;
};

}    // namespace api::impl

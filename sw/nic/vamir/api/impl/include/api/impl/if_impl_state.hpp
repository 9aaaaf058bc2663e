// The interface objects' state: the uplinks' LIF hardware ids and logical
// ports, and the blocks the interface objects are carved from.
#pragma once

#include <cstdint>

#include "api/state_base.hpp"
#include "sdk/lib/indexer/rte_indexer.hpp"

namespace api::impl {

class if_impl;

class if_impl_state : public api::state_base {
public:
    static constexpr uint32_t NUM_UPLINK_LIFS = 64;
    static constexpr uint32_t NUM_LPORTS = 2048;

    // An allocator that cannot be made stops start-up.
    if_impl_state();
    ~if_impl_state() override;

    // A zero-filled block for one interface object; null when there is no
    // memory.
    void *alloc(void);
    void free(if_impl *impl);

    sdk::lib::rte_indexer *lif_idxr(void) const { return lif_idxr_; }
    sdk::lib::rte_indexer *lport_idxr(void) const { return lport_idxr_; }

private:
    sdk::lib::rte_indexer *lif_idxr_ = nullptr;
    sdk::lib::rte_indexer *lport_idxr_ = nullptr;
};

}    // namespace api::impl

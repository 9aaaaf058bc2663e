// The process-wide record of the pipeline's implementation states. The
// table-level API finds its table objects through the first pointer; all
// pointers are null until init, and stay null in the secondary role.
#pragma once

#include "api/impl/vamir_impl_state.hpp"
#include "sdk/sdk_ret.hpp"

namespace api {
class vamir_state;
}

namespace api::impl {

class lif_impl_state;
class if_impl_state;
class l2seg_impl_state;
class met_impl_state;

class qdx_impl_state {
public:
    qdx_impl_state() = default;

    // Creates the pipeline implementation state and with it every table
    // object, hands the table objects to the table-level API, and creates
    // the LIF, interface, L2 segment and replication states; the table maps
    // of the P4 and transmit DMA programs must be loaded and the memory
    // partition made. A table or allocator that cannot be made stops
    // start-up.
    sdk::sdk_ret_t init(api::vamir_state *state);
    // Takes the table objects from the table-level API, destroys the states
    // and clears the pointers: the record is then as before init, and may
    // be destroyed again or started again.
    static sdk::sdk_ret_t destroy(qdx_impl_state *s);

    vamir_impl_state *vamir_impl_db(void) const { return vamir_impl_state_; }
    lif_impl_state *lif_impl_db(void) const { return lif_impl_state_; }
    if_impl_state *if_impl_db(void) const { return if_impl_state_; }
    l2seg_impl_state *l2seg_impl_db(void) const { return l2seg_impl_state_; }
    met_impl_state *met_impl_db(void) const { return met_impl_state_; }

private:
    vamir_impl_state *vamir_impl_state_ = nullptr;
    lif_impl_state *lif_impl_state_ = nullptr;
    if_impl_state *if_impl_state_ = nullptr;
    l2seg_impl_state *l2seg_impl_state_ = nullptr;
    met_impl_state *met_impl_state_ = nullptr;
};

extern qdx_impl_state g_qdx_impl_state;

// The states of g_qdx_impl_state; null before its init and in the secondary
// role.
lif_impl_state *lif_impl_db(void);
l2seg_impl_state *l2seg_impl_db(void);
met_impl_state *met_impl_db(void);

}    // namespace api::impl

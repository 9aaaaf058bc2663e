// The table objects behind the table-level API: one engine object per
// table of the API, created together in the API's table order once the
// table map is loaded, and destroyed together.
#pragma once

#include "ftl/flow_hash.hpp"
#include "sdk/table/directmap.hpp"
#include "sdk/table/slhash.hpp"
#include "sdk/table/sltcam.hpp"

namespace api::impl {

class qdx_tbl_impl_state {
public:
    // Ends the process when an engine cannot create a table.
    qdx_tbl_impl_state();
    virtual ~qdx_tbl_impl_state();
    qdx_tbl_impl_state(const qdx_tbl_impl_state &) = delete;
    qdx_tbl_impl_state &operator=(const qdx_tbl_impl_state &) = delete;

    // <table>_tbl(): the table's engine object.
#define P4TBL_API(name, NAME, engine)                                                    \
    sdk::table::engine *name##_tbl(void) const { return name##_tbl_; }
#include "vamir/p4tbl_desc.def"

private:
#define P4TBL_API(name, NAME, engine) sdk::table::engine *name##_tbl_;
#include "vamir/p4tbl_desc.def"
};

// The table objects that the table-level API works on. The pipeline's
// implementation sets them when it creates its state and clears them before
// it destroys it; while none are set the API finds no table. Neither takes
// a lock: the state is set before the threads that call the API start and
// cleared once they have stopped.
void qdx_tbl_impl_state_set(qdx_tbl_impl_state *state);
qdx_tbl_impl_state *qdx_tbl_impl_state_get(void);

}    // namespace api::impl

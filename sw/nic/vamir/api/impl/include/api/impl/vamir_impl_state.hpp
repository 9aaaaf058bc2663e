// The pipeline's implementation state: the state base and the table
// objects of the table-level API.
#pragma once

#include "api/state_base.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace api::impl {

class vamir_impl_state : public api::state_base, public qdx_tbl_impl_state {
public:
    vamir_impl_state() = default;
    // Destroys the table objects, then the state base.
    ~vamir_impl_state() override = default;
};

}    // namespace api::impl

// The pipeline's implementation state: the state base, the table objects
// of the table-level API and the handles of the static entries it tracks.
#pragma once

#include <array>
#include <cstdint>

#include "api/state_base.hpp"
#include "sdk/table/sdk_table.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace api::impl {

class vamir_impl_state : public api::state_base, public qdx_tbl_impl_state {
public:
    vamir_impl_state() = default;
    // Destroys the table objects, then the state base.
    ~vamir_impl_state() override = default;

    // The static flow-key entries, removed by these handles at teardown.
    static constexpr uint32_t NUM_FLOW_KEY_ENTRIES = 3;
    using flow_key_handles_t = std::array<sdk::table::handle_t, NUM_FLOW_KEY_ENTRIES>;
    flow_key_handles_t &flow_key_native_handles(void) { return flow_key_native_handles_; }
    flow_key_handles_t &flow_key_tunneled_handles(void) { return flow_key_tunneled_handles_; }

private:
    flow_key_handles_t flow_key_native_handles_ = {};
    flow_key_handles_t flow_key_tunneled_handles_ = {};
};

}    // namespace api::impl

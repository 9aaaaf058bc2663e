// The API core's LIF store; so far it keeps the implementation layer's LIF
// state.
#pragma once

namespace api::impl {
class lif_impl_state;
}

namespace api {

class lif_state {
public:
    void impl_state_set(api::impl::lif_impl_state *state) { impl_state_ = state; }
    api::impl::lif_impl_state *impl_state(void) const { return impl_state_; }

private:
    api::impl::lif_impl_state *impl_state_ = nullptr;
};

}    // namespace api

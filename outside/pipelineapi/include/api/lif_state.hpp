// The API core's LIF store: the LIFs by id, and the implementation layer's
// LIF state.
#pragma once

#include <cstdint>
#include <map>

#include "api/qdx_lif.hpp"

namespace api::impl {
class lif_impl_state;
}

namespace api {

class lif_state {
public:
    void impl_state_set(api::impl::lif_impl_state *state) { impl_state_ = state; }
    api::impl::lif_impl_state *impl_state(void) const { return impl_state_; }

    // A LIF added again replaces the one of its id.
    void add(const qdx_lif_spec_s &spec) { lifs_[spec.id] = spec; }
    void remove(uint16_t id) { lifs_.erase(id); }
    const std::map<uint16_t, qdx_lif_spec_s> &lifs(void) const { return lifs_; }

private:
    api::impl::lif_impl_state *impl_state_ = nullptr;
    std::map<uint16_t, qdx_lif_spec_s> lifs_;
};

}    // namespace api

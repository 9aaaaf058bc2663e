// The API core's LIF store: the LIFs by id, and the implementation layer's
// LIF state. The LIFs are made on one thread and read on others (the
// agent's servers): the store takes its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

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
    void add(const qdx_lif_spec_s &spec)
    {
        std::lock_guard<std::mutex> lock(mtx_);
        lifs_[spec.id] = spec;
    }
    void remove(uint16_t id)
    {
        std::lock_guard<std::mutex> lock(mtx_);
        lifs_.erase(id);
    }
    // The LIFs as they are now.
    std::map<uint16_t, qdx_lif_spec_s> lifs(void) const
    {
        std::lock_guard<std::mutex> lock(mtx_);
        return lifs_;
    }

private:
    api::impl::lif_impl_state *impl_state_ = nullptr;
    mutable std::mutex mtx_;
    std::map<uint16_t, qdx_lif_spec_s> lifs_;
};

}    // namespace api

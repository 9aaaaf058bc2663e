/*
 * Finds the uplink a LIF is pinned to and asks its implementation about unknown unicast
 * replication; the second call uses the entry and implementation the first has checked, without
 * checking them again.
 */
#include "lif_uplink.hpp"

#include "api/if_state.hpp"
#include "api/impl/if_impl.hpp"
#include "api/qdx_state.hpp"
#include "impl_trace.hpp"

namespace api::impl {

bool
find_pinned_uplink (uint32_t ifindex, uint16_t lif_id, pinned_uplink_s *uplink)
{
    api::if_entry *entry = api::g_qdx_state->if_db()->find(&ifindex);
    // A null implementation and one of another class both come out of the cast as null, so the
    // single check below covers every miss.
    auto *impl = entry == nullptr ? nullptr : dynamic_cast<if_impl *>(entry->impl());
    if (impl == nullptr) {
        IMPL_TRACE_ERR("Pinned interface 0x%x of lif %u not found", ifindex, lif_id);
        return false;
    }
    *uplink = {ifindex, impl->lport(), entry};
    return true;
}

uint8_t
skip_ukuc_replication (const pinned_uplink_s &uplink, vamir_lif_impl *lif)
{
    bool skip = false;
    // The computation fills this as well, but only the flag is returned.
    uint16_t lport = 0;
    // Given the LIF, the computation cannot fail.
    static_cast<if_impl *>(uplink.entry->impl())
        ->compute_skip_ukuc_replication(uplink.entry, lif, &skip, &lport);
    return skip;
}

}    // namespace api::impl

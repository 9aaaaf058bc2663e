// The logical port of a segment member, from the LIF store or the API
// core's interface store. These messages go through the SDK hook.
#include "api/if_state.hpp"
#include "api/impl/if_impl.hpp"
#include "api/impl/l2seg_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_state.hpp"
#include "sdk/trace.hpp"

namespace api::impl {

namespace {

// A LIF that never got its lport counts as missing.
uint32_t
lif_lport (uint32_t ifindex)
{
    uint16_t id = l2seg_member_lif_id(ifindex);
    auto *lif = static_cast<vamir_lif_impl *>(lif_impl_db()->find(id));
    if (lif == nullptr || lif->lport() == vamir_lif_impl::NO_LPORT) {
        SDK_TRACE_ERR("Failed to find lif %u of if %u", id, ifindex);
        return LPORT_INVALID;
    }
    return lif->lport();
}

// An uplink of the API core's interface store that holds its lport.
uint32_t
uplink_lport (uint32_t ifindex)
{
    api::if_entry *uplink =
        api::g_qdx_state != nullptr ? api::g_qdx_state->if_db()->find(&ifindex) : nullptr;
    auto *impl = uplink != nullptr ? static_cast<if_impl *>(uplink->impl()) : nullptr;
    if (impl == nullptr || impl->lport() == if_impl::NO_ID) {
        SDK_TRACE_ERR("Failed to find uplink if %u", ifindex);
        return LPORT_INVALID;
    }
    return impl->lport();
}

}    // namespace

// A member that cannot be converted is refused: the caller writes nothing
// for it.
uint32_t
ifindex_to_lport (uint32_t ifindex)
{
    switch (l2seg_member_kind(ifindex)) {
    case L2SEG_MEMBER_LIF:
        return lif_lport(ifindex);
    case L2SEG_MEMBER_UPLINK:
        return uplink_lport(ifindex);
    default:
        SDK_TRACE_ERR("Unsupported if %u processed", ifindex);
        return LPORT_INVALID;
    }
}

}    // namespace api::impl

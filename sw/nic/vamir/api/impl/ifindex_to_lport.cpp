// The logical port of a segment member, from the LIF store or the API
// core's interface store. These messages go through the SDK hook.
#include "api/impl/l2seg_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "sdk/trace.hpp"

namespace api::impl {

namespace {

constexpr uint32_t IFINDEX_KIND_SHIFT = 28;
constexpr uint32_t IFINDEX_KIND_UPLINK = 4;
constexpr uint32_t IFINDEX_KIND_LIF = 7;
constexpr uint32_t LIF_ID_MASK = 0xFFFF;

uint32_t
lif_lport (uint32_t ifindex)
{
    uint16_t id = static_cast<uint16_t>(ifindex & LIF_ID_MASK);
    auto *lif = static_cast<vamir_lif_impl *>(
        static_cast<lif_impl *>(lif_impl_db()->lif_id_ht()->lookup(&id)));
    if (lif == nullptr) {
        SDK_TRACE_ERR("Failed to find lif %u of if %u", id, ifindex);
        return LPORT_INVALID;
    }
    return lif->lport();
}

}    // namespace

// A member that cannot be converted is refused: the caller writes nothing
// for it.
uint32_t
ifindex_to_lport (uint32_t ifindex)
{
    switch (ifindex >> IFINDEX_KIND_SHIFT) {
    case IFINDEX_KIND_LIF:
        return lif_lport(ifindex);
    default:
        SDK_TRACE_ERR("Unsupported if %u processed", ifindex);
        return LPORT_INVALID;
    }
}

}    // namespace api::impl

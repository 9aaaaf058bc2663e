// A LIF's filter sets as copies and as log lines.
#include <iterator>

#include "api/impl/lif_impl.hpp"
#include "impl_trace.hpp"

namespace api::impl {

namespace {

// 6, after the log line, when the set does not fit below capacity.
template <typename Set, typename Out>
sdk::sdk_ret_t
copy_set (const Set &set, uint32_t *count, uint32_t capacity, Out *out, const char *what,
          uint16_t lif_id)
{
    *count = static_cast<uint32_t>(set.size());
    // A set as large as capacity is refused too: with a capacity of 4, three members are copied
    // and four are not. The count is already stored, so the caller learns the size while out stays
    // untouched.
    if (*count >= capacity) {
        IMPL_TRACE_ERR("lif %u %s count %d exceed max size %d", lif_id, what, int(*count),
                       int(capacity));
        return sdk::SDK_RET_NO_RESOURCE;
    }
    std::copy(set.begin(), set.end(), out);
    return sdk::SDK_RET_OK;
}

}    // namespace

sdk::sdk_ret_t
vamir_lif_impl::mac_filters (uint32_t *count, uint32_t capacity, uint64_t *out)
{
    return copy_set(mac_filters_, count, capacity, out, "mac", id_);
}

sdk::sdk_ret_t
vamir_lif_impl::vlan_filters (uint32_t *count, uint32_t capacity, uint32_t *out)
{
    return copy_set(vlan_filters_, count, capacity, out, "vlan filter", id_);
}

// The set holds pairs, and the copy assigns each to a tuple: element 0 is the MAC, element 1 the
// VLAN.
sdk::sdk_ret_t
vamir_lif_impl::mac_vlan_filters (uint32_t *count, uint32_t capacity,
                                  std::tuple<uint64_t, uint32_t> *out)
{
    return copy_set(macvlan_filters_, count, capacity, out, "mac-vlan", id_);
}

// Logs the filters as requested, not the pairs in programmed_macvlans_, so a MAC and a VLAN listed
// here need not have an entry between them.
void
vamir_lif_impl::show_mac_vlan_state (void)
{
    IMPL_TRACE_DEBUG("Filters on lif %u", id_);
    IMPL_TRACE_DEBUG("#macs %ld", long(mac_filters_.size()));
    for (uint64_t mac : mac_filters_) {
        IMPL_TRACE_DEBUG("    %lx", static_cast<unsigned long>(mac));
    }
    IMPL_TRACE_DEBUG("#vlans %ld", long(vlan_filters_.size()));
    for (uint32_t vlan : vlan_filters_) {
        IMPL_TRACE_DEBUG("    %u", vlan);
    }
    // VLANs that add_vlan put aside while the LIF was a trunk; they are not expanded with the
    // MACs.
    IMPL_TRACE_DEBUG("#trunk vlans %ld", long(trunk_vlans_.size()));
    for (uint32_t vlan : trunk_vlans_) {
        IMPL_TRACE_DEBUG("    %u", vlan);
    }
    IMPL_TRACE_DEBUG("#mac-vlans %ld", long(macvlan_filters_.size()));
    for (const auto &[mac, vlan] : macvlan_filters_) {
        IMPL_TRACE_DEBUG("    (mac %lx, vlan %u)", static_cast<unsigned long>(mac), vlan);
    }
    // The modes help to read the sets: with all multicast at 1, multicast MAC filters are not
    // expanded.
    IMPL_TRACE_DEBUG("bcast %u, all multicast %u, unknown ucast %u", broadcast(),
                     all_multicast(), promiscuous());
}

}    // namespace api::impl

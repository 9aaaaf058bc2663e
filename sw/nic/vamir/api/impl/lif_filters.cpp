// A LIF's receive filters: the MAC, VLAN and MAC-VLAN sets and their
// expansion into programmed (MAC, VLAN) pairs.
#include "api/impl/l2seg_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "impl_trace.hpp"
#include "lif_mac_text.hpp"

namespace api::impl {

namespace {

// Tests the same bit by which create_macvlan_filter_ chooses between a unicast and a multicast
// entry, so both agree on each MAC.
bool
is_multicast (uint64_t mac)
{
    return (mac & vamir_lif_impl::MAC_MULTICAST_BIT) != 0;
}

}    // namespace

// A MAC filter's multicast MACs are left to the unknown-multicast lists
// while all-multicast mode is on, and a pair that is also a MAC-VLAN filter
// is programmed for that filter already.
bool
vamir_lif_impl::expands_ (uint64_t mac, uint32_t vlan) const
{
    if (is_multicast(mac) && all_multicast()) {
        return false;
    }
    // With MAC filter A, VLAN filters 10 and 20 and the MAC-VLAN filter (A, 20), the expansion
    // covers (A, 10) and leaves (A, 20) alone.
    return macvlan_filters_.count({mac, vlan}) == 0;
}

// Programs the MAC with each VLAN filter and then records it. With reprogram set, the duplicate
// and limit tests and the recording are skipped, so that the pairs of a MAC already in the set can
// be programmed again.
sdk::sdk_ret_t
vamir_lif_impl::add_mac (uint64_t mac, bool reprogram)
{
    if (type_ == LIF_TYPE_CPU) {
        IMPL_TRACE_DEBUG("Skip mac filters for cpu");
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("lif %u, adding mac filter %s", id_, mac_text(mac));
    if (!reprogram) {
        // Comes before the limit test, so adding a known MAC succeeds even when the set is full.
        if (mac_filters_.count(mac) != 0) {
            IMPL_TRACE_WARN("mac %s already registered", mac_text(mac));
            show_mac_vlan_state();
            return sdk::SDK_RET_OK;
        }
        if (mac_filters_.size() >= MAX_FILTERS) {
            IMPL_TRACE_ERR("Reached Max Mac filter limit of %u for lif %u", MAX_FILTERS, id_);
            return sdk::SDK_RET_NO_RESOURCE;
        }
    }
    // The MAC is still recorded below, so the filter is known although no pair was programmed for
    // it.
    if (is_multicast(mac) && all_multicast()) {
        IMPL_TRACE_DEBUG("ALL_MC set, skip add mcast mac %s", mac_text(mac));
    } else {
        for (uint32_t vlan : vlan_filters_) {
            if (!expands_(mac, vlan)) {
                IMPL_TRACE_DEBUG("(Mac,Vlan) filter present. No-op");
                continue;
            }
            sdk::sdk_ret_t ret = create_macvlan_filter_(mac, vlan);
            if (ret != sdk::SDK_RET_OK) {
                IMPL_TRACE_ERR("lif %u adding mac %s failed for vlan %u err %u", id_,
                               mac_text(mac), vlan, ret);
                // The MAC is not recorded, but pairs programmed by earlier rounds of the loop stay
                // in programmed_macvlans_, and a repeated call passes over them.
                return ret;
            }
        }
    }
    if (!reprogram) {
        mac_filters_.insert(mac);
    }
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

// Removes the MAC's pairs and, when erase is set, the filter itself. Clearing erase keeps the MAC
// in the set, which remove_macfilters_ needs while it walks that set.
sdk::sdk_ret_t
vamir_lif_impl::del_mac (uint64_t mac, bool erase)
{
    IMPL_TRACE_DEBUG("lif %u, deleting mac filter %s", id_, mac_text(mac));
    if (mac_filters_.count(mac) == 0) {
        IMPL_TRACE_ERR("mac %s not registered", mac_text(mac));
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    if (is_multicast(mac) && all_multicast()) {
        IMPL_TRACE_DEBUG("ALL_MC set, skip del mcast mac %s", mac_text(mac));
    } else {
        for (uint32_t vlan : vlan_filters_) {
            // This pair is also a MAC-VLAN filter and must go on being delivered for it.
            if (macvlan_filters_.count({mac, vlan}) != 0) {
                continue;
            }
            sdk::sdk_ret_t ret = delete_macvlan_filter_(mac, vlan);
            if (ret != sdk::SDK_RET_OK) {
                IMPL_TRACE_ERR("lif %u deleting mac %s failed for vlan %u err %u", id_,
                               mac_text(mac), vlan, ret);
                return ret;
            }
        }
    }
    if (erase) {
        mac_filters_.erase(mac);
    }
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

// The counterpart of add_mac: programs the VLAN with each MAC filter. With request set, a trunk
// LIF has a VLAN other than the trunk VLAN merely saved in trunk_vlans_, with nothing programmed;
// clearing request gets past that.
sdk::sdk_ret_t
vamir_lif_impl::add_vlan (uint32_t vlan, bool request)
{
    IMPL_TRACE_DEBUG("lif %u, adding vlan filter %u", id_, vlan);
    if (request && is_trunk() && vlan != l2seg_impl::TRUNK_VLAN) {
        IMPL_TRACE_DEBUG("lif %u is trunk, saving vlan filter %u", id_, vlan);
        trunk_vlans_.insert(vlan);
        return sdk::SDK_RET_OK;
    }
    if (vlan_filters_.count(vlan) != 0) {
        IMPL_TRACE_WARN("vlan %u already registered", vlan);
        show_mac_vlan_state();
        return sdk::SDK_RET_OK;
    }
    if (vlan_filters_.size() >= MAX_FILTERS) {
        IMPL_TRACE_ERR("Reached max vlan filter limit of %u for lif %u", MAX_FILTERS, id_);
        return sdk::SDK_RET_NO_RESOURCE;
    }
    for (uint64_t mac : mac_filters_) {
        if (!expands_(mac, vlan)) {
            continue;
        }
        sdk::sdk_ret_t ret = create_macvlan_filter_(mac, vlan);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("lif %u adding vlan %u failed for mac %s err %u", id_, vlan,
                           mac_text(mac), ret);
            return ret;
        }
    }
    // Recorded after the whole expansion, so a failure above leaves the VLAN out of the set.
    vlan_filters_.insert(vlan);
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

// Mirrors add_vlan. On the trunk path, removing a VLAN that was not saved is still a success,
// while on the ordinary path an unknown VLAN gives SDK_RET_ENTRY_NOT_FOUND.
sdk::sdk_ret_t
vamir_lif_impl::del_vlan (uint32_t vlan, bool erase, bool request)
{
    IMPL_TRACE_DEBUG("lif %u, deleting vlan filter %u", id_, vlan);
    if (request && is_trunk() && vlan != l2seg_impl::TRUNK_VLAN) {
        IMPL_TRACE_DEBUG("lif %u is trunk, removing vlan filter %u from db", id_, vlan);
        trunk_vlans_.erase(vlan);
        return sdk::SDK_RET_OK;
    }
    if (vlan_filters_.count(vlan) == 0) {
        IMPL_TRACE_ERR("Vlan not registered %u", vlan);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    for (uint64_t mac : mac_filters_) {
        if (!expands_(mac, vlan)) {
            continue;
        }
        sdk::sdk_ret_t ret = delete_macvlan_filter_(mac, vlan);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("lif %u deleting vlan %u failed for mac %s err %u", id_, vlan,
                           mac_text(mac), ret);
            return ret;
        }
    }
    if (erase) {
        vlan_filters_.erase(vlan);
    }
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

// Adds a filter for one exact pair. If just the MAC or just the VLAN has a filter of its own, the
// two sets do not yield the pair and it is programmed here.
sdk::sdk_ret_t
vamir_lif_impl::add_macvlan (uint64_t mac, uint32_t vlan)
{
    IMPL_TRACE_DEBUG("lif %u, adding (mac %s vlan %u) filter", id_, mac_text(mac), vlan);
    if (macvlan_filters_.count({mac, vlan}) != 0) {
        IMPL_TRACE_WARN("mac-vlan already registered %s", mac_text(mac));
        show_mac_vlan_state();
        return sdk::SDK_RET_OK;
    }
    if (macvlan_filters_.size() >= MAX_FILTERS) {
        IMPL_TRACE_ERR("Reached max mac-vlan filter limit of %u for lif %u", MAX_FILTERS, id_);
        return sdk::SDK_RET_NO_RESOURCE;
    }
    // A pair of a MAC filter and a VLAN filter is programmed for them.
    if (mac_filters_.count(mac) == 0 || vlan_filters_.count(vlan) == 0) {
        sdk::sdk_ret_t ret = create_macvlan_filter_(mac, vlan);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("lif %u adding mac %s vlan %u failed err %u", id_, mac_text(mac), vlan,
                           ret);
            return ret;
        }
    }
    // From now on expands_ is false for the pair, so adding or deleting its MAC or VLAN filter
    // leaves its entry in place.
    macvlan_filters_.insert({mac, vlan});
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::del_macvlan (uint64_t mac, uint32_t vlan, bool erase)
{
    IMPL_TRACE_DEBUG("lif %u, deleting (mac %s, vlan %u filter", id_, mac_text(mac), vlan);
    if (macvlan_filters_.count({mac, vlan}) == 0) {
        IMPL_TRACE_ERR("mac-vlan not registered mac %s, vlan %u", mac_text(mac), vlan);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // When both the MAC and the VLAN have filters, those still want the pair, so it stays
    // programmed and just the MAC-VLAN filter is dropped.
    if (mac_filters_.count(mac) == 0 || vlan_filters_.count(vlan) == 0) {
        sdk::sdk_ret_t ret = delete_macvlan_filter_(mac, vlan);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed to delete macvlan filter (lif %u, mac %s, vlan %u) err %u",
                           id_, mac_text(mac), vlan, ret);
            return ret;
        }
    }
    if (erase) {
        macvlan_filters_.erase({mac, vlan});
    }
    return sdk::SDK_RET_OK;
}

// Removes the pairs of the MAC filters, sparing the LIF's own MAC if asked. With erase cleared the
// filters stay in the set and can be programmed again through add_mac.
void
vamir_lif_impl::remove_macfilters_ (bool keep_own_mac, bool erase)
{
    IMPL_TRACE_DEBUG("removing mac filters from lif %u", id_);
    uint64_t own_mac = 0;
    for (uint8_t octet : info_.mac) {
        // The first octet ends up highest: 00 11 22 33 44 55 gives 0x001122334455, the form in
        // which the filters are stored.
        own_mac = own_mac << 8 | octet;
    }
    for (auto it = mac_filters_.begin(); it != mac_filters_.end();) {
        if (keep_own_mac && *it == own_mac) {
            ++it;
            continue;
        }
        // Passing false leaves the erasing to this loop. If del_mac erased the element, the
        // iterator would be invalid on the next line.
        del_mac(*it, false);
        it = erase ? mac_filters_.erase(it) : std::next(it);
    }
}

void
vamir_lif_impl::remove_vlanfilters_ (bool keep_native, bool erase)
{
    IMPL_TRACE_DEBUG("removing vlan filters from lif %u", id_);
    for (auto it = vlan_filters_.begin(); it != vlan_filters_.end();) {
        // VLAN 0 is the one spared by keep_native.
        if (keep_native && *it == 0) {
            ++it;
            continue;
        }
        // As with the MACs, the element must outlive the call, because the iterator is used right
        // after it.
        del_vlan(*it, false, true);
        it = erase ? vlan_filters_.erase(it) : std::next(it);
    }
}

void
vamir_lif_impl::remove_macvlanfilters_ (void)
{
    IMPL_TRACE_DEBUG("removing mac-vlan filters from lif %u", id_);
    for (auto it = macvlan_filters_.begin(); it != macvlan_filters_.end();) {
        // The filter is still in the set during the call, as del_macvlan requires, and is erased
        // afterwards through the iterator, which yields the next element.
        del_macvlan(it->first, it->second, false);
        it = macvlan_filters_.erase(it);
    }
}

}    // namespace api::impl

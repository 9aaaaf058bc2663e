// A LIF's receive modes: its membership in the broadcast, unknown-multicast
// and unknown-unicast lists of its segments, a host LIF's share in its
// uplink's unknown-unicast handling, and trunk mode, in which the LIF
// follows every VLAN segment of its uplink.
#include <functional>
#include <vector>

#include "api/impl/if_impl.hpp"
#include "api/impl/l2seg_impl.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "impl_trace.hpp"
#include "lif_mac_text.hpp"
#include "lif_uplink.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

// The three replication lists of a segment, as the receive modes name them.
enum repl_list_e : uint32_t { LIST_BCAST, LIST_UNKNOWN_MCAST, LIST_UNKNOWN_UCAST };

// Visits every LIF of the store.
void
for_each_lif (const std::function<void(vamir_lif_impl *)> &fn)
{
    // The walk takes a plain callback and a context pointer, so the caller's function travels
    // through ctxt. Its const is cast away only for that trip and is back before the call.
    // Returning false lets the walk go on to the next LIF.
    auto visit = [](void *obj, void *ctxt) {
        if (auto *lif = dynamic_cast<vamir_lif_impl *>(static_cast<lif_impl *>(obj))) {
            (*static_cast<const std::function<void(vamir_lif_impl *)> *>(ctxt))(lif);
        }
        return false;
    };
    lif_impl_db()->walk(visit, const_cast<std::function<void(vamir_lif_impl *)> *>(&fn));
}

// The VLANs of the uplink's segments, the uplink's own untagged segment
// left out. The store's own walk sees only the segments keyed by object
// key; those of an uplink are keyed by interface.
std::vector<uint32_t>
uplink_segment_vlans (uint32_t ifindex)
{
    struct ctxt_s {
        uint32_t ifindex;
        std::vector<uint32_t> vlans;
    } ctxt = {ifindex, {}};
    // Only collects the VLANs. The callers add or delete VLANs after the walk has ended, so the
    // segment table is not changed from inside its own walk.
    l2seg_impl_db()->l2seg_intf_ht()->walk_safe(
        [](void *obj, void *arg) {
            auto *c = static_cast<ctxt_s *>(arg);
            const qdx_l2seg_intf_s &intf = static_cast<l2seg_impl *>(obj)->intf();
            if (intf.ifindex == c->ifindex && intf.vlan != l2seg_impl::TRUNK_VLAN) {
                c->vlans.push_back(intf.vlan);
            }
            return false;
        },
        &ctxt);
    return ctxt.vlans;
}

// Moves the LIF into (or out of) one list of each of its segments. A
// segment that refuses puts the segments changed before it back, so that
// the LIF's membership stays that of its unchanged setting.
sdk::sdk_ret_t
update_segments (uint32_t pinned_ifindex, uint32_t member_ifindex,
                 const std::map<uint32_t, l2seg_info_s> &refs, repl_list_e list, bool add,
                 uint16_t *failed_seg)
{
    // Holds only the segments that accepted the change. The one that refused is not among them and
    // is not reversed.
    std::vector<l2seg_impl *> done;
    // Exactly one of the three flags is set, in the order update_replication takes them:
    // LIST_UNKNOWN_MCAST gives false, true, false.
    const bool lists[3] = {list == LIST_BCAST, list == LIST_UNKNOWN_MCAST,
                           list == LIST_UNKNOWN_UCAST};
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    // A LIF without segments passes straight through with SDK_RET_OK, and the caller then just
    // records its new setting.
    for (const auto &[vlan, ref] : refs) {
        // The segment is looked up under the uplink's interface, while the member entered in its
        // list carries the LIF's own interface. Both use the same VLAN.
        qdx_l2seg_intf_s intf = {pinned_ifindex, static_cast<uint16_t>(vlan), 0};
        l2seg_impl *seg = l2seg_impl_db()->find(&intf);
        if (seg == nullptr) {
            IMPL_TRACE_ERR("Failed to find l2seg for if %u, vlan %u", pinned_ifindex, vlan);
            *failed_seg = 0;
            ret = sdk::SDK_RET_ERR;
            break;
        }
        qdx_l2seg_intf_s member = {member_ifindex, static_cast<uint16_t>(vlan), 0};
        if (seg->update_replication(&member, add, lists[0], lists[1], lists[2]) !=
            sdk::SDK_RET_OK) {
            *failed_seg = seg->seg_id();
            ret = sdk::SDK_RET_ERR;
            break;
        }
        done.push_back(seg);
    }
    if (ret != sdk::SDK_RET_OK) {
        // With segments on VLANs 0, 10 and 20 and a refusal at 20, the segments of 0 and 10 get
        // the opposite operation on the same list.
        for (l2seg_impl *seg : done) {
            qdx_l2seg_intf_s member = {member_ifindex, seg->intf().vlan, 0};
            seg->update_replication(&member, !add, lists[0], lists[1], lists[2]);
        }
    }
    return ret;
}

}    // namespace

sdk::sdk_ret_t
vamir_lif_impl::upd_rxmode (bool b, bool m, bool p, bool t)
{
    // A CPU LIF reports success without any list being touched or any setting being recorded.
    if (type_ == LIF_TYPE_CPU) {
        IMPL_TRACE_DEBUG("Skip rx mode for cpu");
        return sdk::SDK_RET_OK;
    }
    if (b == broadcast() && m == all_multicast() && p == promiscuous()) {
        IMPL_TRACE_DEBUG("no change in rx mode for lif %u", id_);
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t ret;
    // The first failure ends the call, and modes changed before it stay changed. A repeated call
    // passes over those, since each step returns SDK_RET_OK for a setting it already has.
    if ((ret = update_recprom(p)) != sdk::SDK_RET_OK ||
        (ret = update_recallmc(m)) != sdk::SDK_RET_OK ||
        (ret = update_recbcast(b)) != sdk::SDK_RET_OK) {
        return ret;
    }
    return update_trunk(t);
}

sdk::sdk_ret_t
vamir_lif_impl::update_recbcast (bool b)
{
    if (b == broadcast()) {
        IMPL_TRACE_WARN("no change in bcast flag %u for lif %u", b, id_);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("Bcast flag change for lif %u %d -> %d", id_, broadcast(), b);
    uint16_t seg_id = 0;
    if (update_segments(pinned_if_idx(), ifindex_, l2seg_refs_, LIST_BCAST, b, &seg_id) !=
        sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update bcast replication for l2seg %u, lif %u, err %u", seg_id,
                       id_, sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    // Recorded only after every segment has accepted. On a refusal the old flag still matches the
    // restored lists, so a retry is not mistaken for no change.
    info_.receive_broadcast = b;
    return sdk::SDK_RET_OK;
}

// While all-multicast mode is on the multicast MAC filters stay in their
// set but are not programmed: the unknown-multicast lists deliver them.
void
vamir_lif_impl::deprogram_mcfilters_ (void)
{
    // The loop runs over mac_filters_ itself, so this form of del_mac has to leave the set alone:
    // erasing the current element could invalidate the iterator.
    for (uint64_t mac : mac_filters_) {
        if (mac & MAC_MULTICAST_BIT) {
            IMPL_TRACE_DEBUG("Trigger multicast MAC:%s filter del", mac_text(mac));
            del_mac(mac, false);
        }
    }
}

void
vamir_lif_impl::program_mcfilters_ (void)
{
    for (uint64_t mac : mac_filters_) {
        if (mac & MAC_MULTICAST_BIT) {
            add_mac(mac, true);
        }
    }
}

sdk::sdk_ret_t
vamir_lif_impl::update_recallmc (bool m)
{
    if (m == all_multicast()) {
        IMPL_TRACE_WARN("no change in all mcast flag %u for lif %u", m, id_);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("All mcast flag change for lif %u %u -> %u", id_, all_multicast(), m);
    // The filters are handled while the setting names what they are in.
    auto set_mode = [this](bool on) {
        // Both directions touch the filters while the flag is 0: turning the mode on removes them
        // before the flag is set, turning it off clears the flag before they are programmed again.
        if (on) {
            deprogram_mcfilters_();
            info_.receive_all_multicast = 1;
        } else {
            info_.receive_all_multicast = 0;
            program_mcfilters_();
        }
    };
    set_mode(m);
    uint16_t seg_id = 0;
    if (update_segments(pinned_if_idx(), ifindex_, l2seg_refs_, LIST_UNKNOWN_MCAST, m,
                        &seg_id) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update unknown mcast replication for l2seg %u, lif %u, err %u",
                       seg_id, id_, sdk::SDK_RET_ERR);
        // The flag and the filters were switched before the segments were asked, so a refusal has
        // to switch them back. If turning the mode on fails, the flag returns to 0 and the
        // multicast filters are programmed again.
        set_mode(!m);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::update_recprom (bool p)
{
    if (p == promiscuous()) {
        IMPL_TRACE_WARN("no change in prom flag %u for lif %u", p, id_);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("Prom. flag change for lif %u %u -> %u", id_, promiscuous(), p);
    uint16_t seg_id = 0;
    if (update_segments(pinned_if_idx(), ifindex_, l2seg_refs_, LIST_UNKNOWN_UCAST, p,
                        &seg_id) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update unknown ucast replication for l2seg %u, lif %u, err %u",
                       seg_id, id_, sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    // Recorded before process_prom_ runs, because that recomputes the mapping entries of the
    // uplink's host LIFs, this one among them.
    info_.receive_promiscuous = p;
    // Only host LIFs are entered in the uplink's set of promiscuous LIFs. For the other types the
    // segment lists are all there is to change.
    if (type_ != LIF_TYPE_HOST) {
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t ret = process_prom_(p);
    // process_prom_ returns either SDK_RET_OK or SDK_RET_ERR, so this test covers each of its
    // failures.
    if (ret == sdk::SDK_RET_ERR) {
        IMPL_TRACE_ERR("Failed to process prom, err %u", ret);
    }
    return ret;
}

sdk::sdk_ret_t
vamir_lif_impl::process_prom_ (bool p)
{
    pinned_uplink_s uplink = {};
    if (!find_pinned_uplink(pinned_if_idx(), id_, &uplink)) {
        return sdk::SDK_RET_ERR;
    }
    // Taken by reference, since the set belongs to the uplink and is shared by the LIFs pinned to
    // it. A copy would lose the change.
    auto &promisc = static_cast<if_impl *>(uplink.entry->impl())->promisc_lifs();
    if (p) {
        promisc.insert(id_);
    } else {
        promisc.erase(id_);
    }
    // Comes after the set has changed. One LIF's mode can concern its neighbours, so the entries
    // of all host LIFs on this uplink are refreshed, not just this LIF's own.
    sdk::sdk_ret_t ret = update_lifs_uplink_lif_mapping_();
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update lif mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Refreshes the mapping entries of the host LIFs pinned to the same uplink as this one, then the
// entry of the uplink itself.
sdk::sdk_ret_t
vamir_lif_impl::update_lifs_uplink_lif_mapping_ (void)
{
    const uint32_t ifindex = pinned_if_idx();
    for_each_lif([ifindex](vamir_lif_impl *lif) {
        if (lif->type() == LIF_TYPE_HOST && lif->pinned_if_idx() == ifindex) {
            lif->update_lif_mapping();
        }
    });
    pinned_uplink_s uplink = {};
    // The order of the two conditions matters: uplink.entry is used only once the lookup has
    // filled it in.
    if (!find_pinned_uplink(ifindex, id_, &uplink) ||
        static_cast<if_impl *>(uplink.entry->impl())->update_lif_mapping(uplink.entry) !=
            sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update lif mapping, err %u", sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Reads the LIF's entry, replaces the one field skip_ukuc_repl and writes the entry back, so that
// its other fields keep their values.
sdk::sdk_ret_t
vamir_lif_impl::update_lif_mapping (void)
{
    lif_mapping_index_key_t key = {id_};
    qdx_tbl_lif_mapping_spec_t spec = {};
    sdk::sdk_ret_t ret = qdx_tbl_lif_mapping_read(&key, &spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to read lif mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    pinned_uplink_s uplink = {};
    // Stays 0 when no pinned uplink is found; the entry is still written then.
    uint8_t skip = 0;
    if (find_pinned_uplink(pinned_if_idx(), id_, &uplink)) {
        skip = skip_ukuc_replication(uplink, this);
    }
    // The read is given the key on its own, but the update takes it from the spec, so it has to be
    // filled in here.
    spec.key = key;
    spec.action_params.lif_mapping.skip_ukuc_repl = skip;
    ret = qdx_tbl_lif_mapping_update(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update lif mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::update_trunk (bool t)
{
    if (t == is_trunk()) {
        IMPL_TRACE_WARN("no change in trunk %u for lif %u", t, id_);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("lif %u trunk change %d -> %d", id_, is_trunk(), t);
    if (t) {
        // The driver's VLANs wait aside while the LIF receives on the
        // uplink's base segment and on each of its VLAN segments.
        trunk_vlans_ = vlan_filters_;
        // The copy above is made before this add, so the base segment is not among the VLANs to be
        // restored later. The loop below runs over that copy, because del_vlan may change
        // vlan_filters_ underneath it.
        add_vlan(l2seg_impl::TRUNK_VLAN, false);
        for (uint32_t vlan : trunk_vlans_) {
            del_vlan(vlan, true, true);
        }
        // The flag is 1 while the uplink's VLANs are added or deleted, and 0 while the driver's
        // own are. With driver VLAN 10 and uplink segments 10 and 20, VLAN 10 is first deleted as
        // the driver's, then 10 and 20 are added as the uplink's.
        info_.vlan_trunk = 1;
        for (uint32_t vlan : uplink_segment_vlans(pinned_if_idx())) {
            add_vlan(vlan, false);
        }
    } else {
        for (uint32_t vlan : uplink_segment_vlans(pinned_if_idx())) {
            del_vlan(vlan, true, false);
        }
        // Cleared after the uplink's VLANs are gone and before the driver's return, the mirror
        // image of the order used when trunk mode is turned on.
        info_.vlan_trunk = 0;
        for (uint32_t vlan : trunk_vlans_) {
            add_vlan(vlan, true);
        }
        // The base segment is left last, after the driver's VLANs are back, and only if it is
        // still among the filters.
        if (vlan_filters_.count(l2seg_impl::TRUNK_VLAN) != 0) {
            del_vlan(l2seg_impl::TRUNK_VLAN, true, false);
        }
        trunk_vlans_.clear();
    }
    show_mac_vlan_state();
    return sdk::SDK_RET_OK;
}

// Carries a VLAN added to or removed from an uplink to the LIFs in trunk mode there, so that they
// keep following its segments after update_trunk has run.
sdk::sdk_ret_t
vamir_lif_impl::update_vlan_trunk_lifs (uint32_t ifindex, uint32_t vlan, bool add)
{
    // The base segment is no VLAN to follow: update_trunk itself puts a LIF on it and takes the
    // LIF off.
    if (vlan == l2seg_impl::TRUNK_VLAN) {
        return sdk::SDK_RET_OK;
    }
    for_each_lif([=](vamir_lif_impl *lif) {
        if (lif->is_trunk() && lif->pinned_if_idx() == ifindex) {
            add ? lif->add_vlan(vlan, false) : lif->del_vlan(vlan, true, false);
        }
    });
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

// The programming of one (MAC, VLAN) pair of a LIF: a reference on the
// VLAN's segment, which the LIF's replication membership follows, and the
// pair's registered_mac entry, which delivers a unicast MAC to the LIF's
// lport and a multicast MAC to a replication list shared by the LIFs that
// want it.
#include <cstring>

#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/met_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/impl/repl_entry.hpp"
#include "api/qdx_l2seg.hpp"
#include "impl_trace.hpp"
#include "lif_mac_text.hpp"
#include "lif_uplink.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

// Bit position of the lport inside the 64-bit replication word. A shift of 50 leaves 14 bits, so
// an lport up to 16383 keeps its whole value.
constexpr uint32_t REPL_LPORT_SHIFT = 50;
// A multicast MAC's list joins the segment's unknown-multicast list.
constexpr uint32_t UNKNOWN_MCAST_LIST = 1;

// Fetches the table from the state object at each call, so no pointer to it is kept here.
sdk::table::met *
met_table (void)
{
    return met_impl_db()->met_table();
}

// Starts from a zeroed spec and fills in the key alone. Callers build a fresh one before each kind
// of request, so flags or an operation set for an earlier request do not leak into the next. The
// VLAN is narrowed to 16 bits.
qdx_l2seg_spec_s
segment_key (uint32_t ifindex, uint32_t vlan)
{
    qdx_l2seg_spec_s spec = {};
    spec.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    spec.key.intf = {ifindex, static_cast<uint16_t>(vlan), 0};
    return spec;
}

// Looks the segment up by the same interface and VLAN that segment_key uses. It returns null,
// after logging, when there is none, and the entry methods turn that into SDK_RET_ERR.
l2seg_impl *
find_segment (uint32_t ifindex, uint32_t vlan)
{
    qdx_l2seg_intf_s intf = {ifindex, static_cast<uint16_t>(vlan), 0};
    l2seg_impl *seg = l2seg_impl_db()->find(&intf);
    if (seg == nullptr) {
        IMPL_TRACE_ERR("Failed to find l2seg for if %u, vlan %u", ifindex, vlan);
    }
    return seg;
}

// Builds the lookup key shared by the unicast and multicast entries. The segment id goes into the
// vrf field, so one MAC in two VLANs gives two separate entries. The key is zeroed first, so that
// create, find and delete compare equal in the fields not set here.
registered_mac_swkey_t
rmac_key (uint64_t mac, uint16_t seg_id)
{
    registered_mac_swkey_t key = {};
    for (uint32_t i = 0; i < sizeof(key.hdr_ethernet_1_dstAddr); i++) {
        // The lowest byte of the MAC goes first: for 0x001122334455, index 0 holds 0x55 and index
        // 1 holds 0x44.
        key.hdr_ethernet_1_dstAddr[i] = static_cast<uint8_t>(mac >> (8 * i));
    }
    key.metadata_classic_nic_rmac_vrf = seg_id;
    return key;
}

// Encodes a LIF's lport as replication data, low byte first. Lport 5 becomes 5 << 50, which puts
// 0x14 in byte 6 and zero in the bytes below it. Insert and remove must hand over the same bytes
// for the same LIF, so both take them from here.
void
lif_repl_data (uint32_t lport, uint8_t data[REPL_DATA_SIZE])
{
    uint64_t word = uint64_t(lport) << REPL_LPORT_SHIFT;
    for (uint32_t i = 0; i < REPL_DATA_SIZE; i++) {
        data[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// In a multicast entry the value logged as lport is the replication list and the one logged as
// pinned lport is the number of replications in it.
void
trace_mcast_entry (const qdx_tbl_registered_mac_spec_t &entry, uint64_t mac)
{
    const auto &data = entry.action_params.registered_mac;
    IMPL_TRACE_DEBUG("key [mac %s, vrf %u], data [lport %u, qid %u, pinned lport %u, "
                     "multicast en %u]",
                     mac_text(mac), entry.key.metadata_classic_nic_rmac_vrf, data.dst_lport,
                     data.dst_qid, data.dst_pinned_lport, data.multicast_en);
}

}    // namespace

// Programs a pair once, however many filters ask for it. The segment comes first because the
// entry's key needs its id. The pair is recorded last, so a failed attempt leaves it unrecorded
// and a later call tries again from the start.
sdk::sdk_ret_t
vamir_lif_impl::create_macvlan_filter_ (uint64_t mac, uint32_t vlan)
{
    // This test keeps the counts right: without it a repeated request would take a second segment
    // reference and, for a multicast MAC, add a second replication for the same LIF.
    if (programmed_macvlans_.count({mac, vlan}) != 0) {
        IMPL_TRACE_DEBUG("Expanded (mac,vlan) already present, noop");
        return sdk::SDK_RET_OK;
    }
    if (create_vlan_l2seg_(vlan) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to add vlan %u for lif %u", vlan, id_);
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret = (mac & MAC_MULTICAST_BIT) ? create_mcast_entry_(mac, vlan)
                                                   : create_ucast_entry_(mac, vlan);
    if (ret != sdk::SDK_RET_OK) {
        // A pair the chip does not deliver holds no reference on its segment.
        delete_vlan_l2seg_(vlan);
        return ret;
    }
    programmed_macvlans_.insert({mac, vlan});
    return sdk::SDK_RET_OK;
}

// Undoes create_macvlan_filter_ in reverse order. The entry must go while the segment is still
// there, since its key is built from the segment's id. A pair that was not programmed counts as
// deleted, so callers may ask without checking.
sdk::sdk_ret_t
vamir_lif_impl::delete_macvlan_filter_ (uint64_t mac, uint32_t vlan)
{
    if (programmed_macvlans_.count({mac, vlan}) == 0) {
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t ret = (mac & MAC_MULTICAST_BIT) ? delete_mcast_entry_(mac, vlan)
                                                   : delete_ucast_entry_(mac, vlan);
    if (ret != sdk::SDK_RET_OK) {
        // The entry still delivers the pair: it stays programmed.
        return ret;
    }
    // From here the pair counts as gone, even when the segment release below returns an error: a
    // second call for it ends at the test at the top.
    programmed_macvlans_.erase({mac, vlan});
    if (delete_vlan_l2seg_(vlan) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to delete vlan %u for lif %u", vlan, id_);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Takes one reference on the VLAN's segment for a pair. The first pair of a VLAN joins the LIF to
// the segment, after making the segment if needed; later pairs just raise the count. With MACs A
// and B on VLAN 10, A joins and sets the count to 1, and B raises it to 2.
sdk::sdk_ret_t
vamir_lif_impl::create_vlan_l2seg_ (uint32_t vlan)
{
    // The pinned interface identifies the segment, while the LIF's own ifindex_, set in spec.intf
    // further down, names the member that joins or leaves.
    const uint32_t ifindex = pinned_if_idx();
    qdx_l2seg_spec_s spec = segment_key(ifindex, vlan);
    bool created = false;
    // The trunk VLAN's segment is not made here; a LIF on it goes straight to the reference and
    // the join.
    if (vlan != l2seg_impl::TRUNK_VLAN) {
        if (!qdx_l2seg_exists(&spec)) {
            IMPL_TRACE_DEBUG("l2seg create key[type %u, ifindex %u, vlan_id %u]",
                             spec.key_type, ifindex, vlan);
            spec.bcast = spec.unknown_mcast = spec.unknown_ucast = 1;
            sdk::sdk_ret_t ret = qdx_l2seg_create(&spec);
            if (ret != sdk::SDK_RET_OK) {
                IMPL_TRACE_ERR("Failed l2seg create err %u\n", ret);
                return sdk::SDK_RET_ERR;
            }
            created = true;
        } else {
            IMPL_TRACE_INFO("l2seg entry exists for vlan %u", vlan);
        }
    }
    // A LIF already joined must not be added again, so an existing reference is counted up and the
    // update is skipped.
    auto ref = l2seg_refs_.find(vlan);
    if (ref != l2seg_refs_.end()) {
        ref->second.num_macvlans++;
        return sdk::SDK_RET_OK;
    }
    spec = segment_key(ifindex, vlan);
    spec.oper = QDX_L2SEG_OPER_ADD;
    spec.intf = {ifindex_, static_cast<uint16_t>(vlan), 0};
    // The three flags carry the LIF's current receive modes, in place of the ones used for
    // creating the segment.
    spec.bcast = broadcast();
    spec.unknown_mcast = all_multicast();
    spec.unknown_ucast = promiscuous();
    sdk::sdk_ret_t ret = qdx_l2seg_update(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed l2seg update, err %u", ret);
        // A LIF that did not join holds no reference, and a segment made
        // for it alone is not left behind.
        if (created) {
            spec = segment_key(ifindex, vlan);
            qdx_l2seg_delete(&spec);
        }
        return sdk::SDK_RET_ERR;
    }
    // The count starts at 1 for the pair being programmed. It is stored after the join has
    // succeeded, because create_macvlan_filter_ releases nothing when this method fails.
    l2seg_refs_[vlan] = {1};
    return sdk::SDK_RET_OK;
}

// Drops one pair's reference. The last one takes the LIF out of the segment, and then the segment
// itself is deleted if no LIF other than a trunk still uses it.
sdk::sdk_ret_t
vamir_lif_impl::delete_vlan_l2seg_ (uint32_t vlan)
{
    const uint32_t ifindex = pinned_if_idx();
    auto ref = l2seg_refs_.find(vlan);
    if (ref == l2seg_refs_.end()) {
        IMPL_TRACE_ERR("Failed to find l2seg for vlan %u for lif %u", vlan, id_);
        return sdk::SDK_RET_ERR;
    }
    // A count of 3 becomes 2 and the LIF stays a member; a count of 1 becomes 0 and the code goes
    // on to the leave.
    if (--ref->second.num_macvlans > 0) {
        return sdk::SDK_RET_OK;
    }
    l2seg_refs_.erase(ref);
    qdx_l2seg_spec_s spec = segment_key(ifindex, vlan);
    // Sends the same member and mode fields as the join, with the operation changed to a removal.
    spec.oper = QDX_L2SEG_OPER_DEL;
    spec.intf = {ifindex_, static_cast<uint16_t>(vlan), 0};
    spec.bcast = broadcast();
    spec.unknown_mcast = all_multicast();
    spec.unknown_ucast = promiscuous();
    sdk::sdk_ret_t ret = qdx_l2seg_update(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed l2seg update, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    // The trunk VLAN's segment is not deleted here, just as it is not made in create_vlan_l2seg_.
    // A trunk LIF also leaves the segment standing after its own departure.
    if (vlan == l2seg_impl::TRUNK_VLAN || is_trunk()) {
        return sdk::SDK_RET_OK;
    }
    qdx_l2seg_intf_s intf = {ifindex, static_cast<uint16_t>(vlan), 0};
    l2seg_impl *seg = l2seg_impl_db()->find(&intf);
    if (seg == nullptr) {
        IMPL_TRACE_ERR("Failed to find l2seg if %u vlan %u", ifindex, vlan);
        return sdk::SDK_RET_ERR;
    }
    // Equal counts mean that the members are all trunk LIFs, or that there are none. With 3 LIFs
    // of which 3 are trunks the segment goes; with 4 and 3 an ordinary LIF still needs it.
    if (seg->num_lifs() == seg->num_trunk_lifs()) {
        IMPL_TRACE_DEBUG("l2seg delete key[type %u, ifindex %u, vlan_id %u]", spec.key_type,
                         ifindex, vlan);
        spec = segment_key(ifindex, vlan);
        ret = qdx_l2seg_delete(&spec);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed l2seg delete, err %u", ret);
            return sdk::SDK_RET_ERR;
        }
    }
    return sdk::SDK_RET_OK;
}

// Points the MAC, within the VLAN's segment, at this LIF's lport. The segment must exist already,
// which create_macvlan_filter_ sees to by taking the reference first.
sdk::sdk_ret_t
vamir_lif_impl::create_ucast_entry_ (uint64_t mac, uint32_t vlan)
{
    const uint32_t ifindex = pinned_if_idx();
    l2seg_impl *seg = find_segment(ifindex, vlan);
    if (seg == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_registered_mac_spec_t entry = {};
    entry.key = rmac_key(mac, seg->seg_id());
    auto &data = entry.action_params.registered_mac;
    data.dst_lport = static_cast<uint16_t>(lport_);
    pinned_uplink_s uplink = {};
    // Without a pinned interface, or when no uplink is found for it, dst_pinned_lport keeps the
    // zero from the initialisation.
    if (ifindex != 0 && find_pinned_uplink(ifindex, id_, &uplink)) {
        data.dst_pinned_lport = uplink.lport;
    }
    // The lookup has three outcomes: an entry that is there is left as it stands and reported as
    // success, a missing one is created, and another error falls through to the failure return
    // below.
    sdk::sdk_ret_t ret = qdx_tbl_registered_mac_find(&entry.key);
    if (ret == sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("registered mac exists. should not ideally, key [mac %s, vrf %u]",
                       mac_text(mac), seg->seg_id());
        return sdk::SDK_RET_OK;
    }
    if (ret == sdk::SDK_RET_ENTRY_NOT_FOUND) {
        ret = qdx_tbl_registered_mac_create(&entry);
    }
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry create failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    IMPL_TRACE_DEBUG("registered mac create key [mac %s, vrf %u], data [lport %u, qid %u, "
                     "pinned lport %u, pinned_if_idx %u, multicast en %u]",
                     mac_text(mac), seg->seg_id(), data.dst_lport, data.dst_qid,
                     data.dst_pinned_lport, ifindex, data.multicast_en);
    return sdk::SDK_RET_OK;
}

// Removes the entry found under the pair's key. A missing segment or entry is an error here, and
// delete_macvlan_filter_ then keeps the pair recorded and its segment reference held.
sdk::sdk_ret_t
vamir_lif_impl::delete_ucast_entry_ (uint64_t mac, uint32_t vlan)
{
    l2seg_impl *seg = find_segment(pinned_if_idx(), vlan);
    if (seg == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    registered_mac_swkey_t key = rmac_key(mac, seg->seg_id());
    IMPL_TRACE_DEBUG("registered mac delete key [mac %s, vrf %u]", mac_text(mac), seg->seg_id());
    if (qdx_tbl_registered_mac_find(&key) != sdk::SDK_RET_OK) {
        IMPL_TRACE_DEBUG("Failed to find registered mac delete key [mac %s, vrf %u] ",
                         mac_text(mac), seg->seg_id());
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret = qdx_tbl_registered_mac_delete(&key);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry delete failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Adds this LIF to the receivers of a multicast MAC on the segment. The entry's dst_lport holds
// the list and dst_pinned_lport the number of LIFs in it. If the first LIF gets list 40, the entry
// is created with 40 and 1; a second LIF finds it, adds its replication to list 40 and stores 2.
sdk::sdk_ret_t
vamir_lif_impl::create_mcast_entry_ (uint64_t mac, uint32_t vlan)
{
    l2seg_impl *seg = find_segment(pinned_if_idx(), vlan);
    if (seg == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    uint8_t repl[REPL_DATA_SIZE];
    lif_repl_data(lport_, repl);
    qdx_tbl_registered_mac_spec_t entry = {};
    entry.key = rmac_key(mac, seg->seg_id());
    auto &data = entry.action_params.registered_mac;
    sdk::sdk_ret_t ret = qdx_tbl_registered_mac_find(&entry.key);
    if (ret == sdk::SDK_RET_ENTRY_NOT_FOUND) {
        // The MAC's first LIF on the segment: a list of its own, behind
        // which the segment's unknown-multicast replications follow.
        uint32_t list = 0;
        // With a repl_base of 100, the list to chain to is 101.
        const uint32_t segment_list = seg->repl_base() + UNKNOWN_MCAST_LIST;
        if ((ret = met_table()->create_repl_list_block(&list, 1)) != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("mcast replication list created failed, err %u\n", ret);
            return sdk::SDK_RET_ERR;
        }
        // The list is filled and chained before the entry is created, so traffic that matches the
        // entry finds a complete list. Each step runs only if the one before succeeded, and ret
        // carries the first failure to the common cleanup below.
        if ((ret = met_table()->insert_replication(list, repl)) != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("mcast replication add failed, err %u\n", ret);
        } else if ((ret = met_table()->attach_repl_lists(list, segment_list)) !=
                   sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("attach repl lists %u -> %u failed, err %u\n", list, segment_list,
                           ret);
        } else {
            // Here the field takes a list index rather than an lport, and multicast_en marks the
            // entry as such. The count of 1 stands for the replication just inserted.
            data.dst_lport = static_cast<uint16_t>(list);
            data.dst_pinned_lport = 1;
            data.multicast_en = 1;
            trace_mcast_entry(entry, mac);
            if ((ret = qdx_tbl_registered_mac_create(&entry)) != sdk::SDK_RET_OK) {
                IMPL_TRACE_ERR("Reg MAC entry create failed, err %u\n", ret);
            }
        }
        if (ret != sdk::SDK_RET_OK) {
            // No entry points to the list: it is not kept.
            met_table()->delete_repl_list_block(list, 1);
            return sdk::SDK_RET_ERR;
        }
        return sdk::SDK_RET_OK;
    }
    if (ret == sdk::SDK_RET_OK) {
        // The read overwrites entry, and since data refers into it, the list and count used below
        // are those of the stored entry.
        ret = qdx_tbl_registered_mac_read(&entry.key, &entry);
    }
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry read failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    if ((ret = met_table()->insert_replication(data.dst_lport, repl)) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("mcast replication add failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    // Counts the replication just inserted, for example 1 to 2. delete_mcast_entry_ relies on this
    // number to tell when the last LIF leaves.
    data.dst_pinned_lport++;
    trace_mcast_entry(entry, mac);
    if ((ret = qdx_tbl_registered_mac_update(&entry)) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry update failed, err %u\n", ret);
        // The entry's count must stay that of its list.
        met_table()->remove_replication(data.dst_lport, repl);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Takes this LIF's replication out of the MAC's list, then either lowers the count in the entry
// or, for the last LIF, removes the entry and its list. When a table write fails after the
// removal, the replication is put back, since the caller keeps the pair as programmed.
sdk::sdk_ret_t
vamir_lif_impl::delete_mcast_entry_ (uint64_t mac, uint32_t vlan)
{
    l2seg_impl *seg = find_segment(pinned_if_idx(), vlan);
    if (seg == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_registered_mac_spec_t entry = {};
    entry.key = rmac_key(mac, seg->seg_id());
    auto &data = entry.action_params.registered_mac;
    if (qdx_tbl_registered_mac_find(&entry.key) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to find mcast entry key [mac %s, vrf %u] does not exist",
                       mac_text(mac), seg->seg_id());
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret = qdx_tbl_registered_mac_read(&entry.key, &entry);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry read failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    uint8_t repl[REPL_DATA_SIZE];
    lif_repl_data(lport_, repl);
    const uint32_t list = data.dst_lport;
    // The replication bytes identify the LIF within the shared list, so the other LIFs'
    // replications stay. A failure here returns before the entry has been touched.
    if ((ret = met_table()->remove_replication(list, repl)) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("mcast replication delete failed, err %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    // The stored count still includes this LIF. With 2 it becomes 1 and the entry is kept for the
    // other LIF; with 1 the list is now without LIFs of its own and the entry goes too.
    if (data.dst_pinned_lport != 1) {
        data.dst_pinned_lport--;
        IMPL_TRACE_DEBUG("mcast entry (repl cnt %u) key [mac %s, vrf %u], data [repl index %u, "
                         "repl cnt %u, multicast en %u, dst qid %u]",
                         data.dst_pinned_lport, mac_text(mac), seg->seg_id(), list,
                         data.dst_pinned_lport, data.multicast_en, data.dst_qid);
        if ((ret = qdx_tbl_registered_mac_update(&entry)) != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Reg MAC entry update failed, err %u\n", ret);
            // The entry in the table still has the old count, so the list has to match it again.
            met_table()->insert_replication(list, repl);
            return sdk::SDK_RET_ERR;
        }
        return sdk::SDK_RET_OK;
    }
    // The entry goes first, so that it never names a freed list.
    IMPL_TRACE_DEBUG("mcast entry delete (repl cnt 0) key [mac %s, vrf %u]", mac_text(mac),
                     seg->seg_id());
    if ((ret = qdx_tbl_registered_mac_delete(&entry.key)) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Reg MAC entry delete failed, err %u\n", ret);
        met_table()->insert_replication(list, repl);
        return sdk::SDK_RET_ERR;
    }
    // The pair no longer reaches the LIF: a list that cannot be freed is
    // only logged.
    if ((ret = met_table()->delete_repl_list_block(list, 1)) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("mcast replication list delete failed, err %u\n", ret);
    }
    // Success even when the list was not freed, so that the caller forgets the pair and releases
    // the segment.
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

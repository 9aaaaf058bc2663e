// An L2 segment on the chip: its l2seg entry, its three replication lists
// and, for a tagged segment, the vlan_mapping entry that leads from the
// interface's trunk segment to it.
#include "api/impl/l2seg_impl.hpp"

#include <cstring>

#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/impl/repl_entry.hpp"
#include "impl_trace.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

constexpr uint32_t REPL_LPORT_SHIFT = 50;

// The lists of a segment, in the order base, base + 1, base + 2, as the
// log lines name them when adding and when removing.
constexpr const char *LIST_ADD_NAMES[l2seg_impl::NUM_REPL_LISTS] = {"bcast", "ukmc", "uuc"};
constexpr const char *LIST_DEL_NAMES[l2seg_impl::NUM_REPL_LISTS] = {"bcast", "umc", "uuc"};

bool
is_lif (uint32_t ifindex)
{
    return l2seg_member_kind(ifindex) == L2SEG_MEMBER_LIF;
}

sdk::table::met *
met_table (void)
{
    return met_impl_db()->met_table();
}

// A member's replication: its lport, type DEFAULT, every other field 0.
void
repl_data_of_lport (uint32_t lport, uint8_t data[REPL_DATA_SIZE])
{
    uint64_t word = uint64_t(lport) << REPL_LPORT_SHIFT;
    for (uint32_t i = 0; i < REPL_DATA_SIZE; i++) {
        data[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

}    // namespace

l2seg_impl *
l2seg_impl::factory (qdx_l2seg_spec_s *spec)
{
    auto *seg = new l2seg_impl();
    if (seg->program(spec) != sdk::SDK_RET_OK) {
        destroy(seg);
        return nullptr;
    }
    return seg;
}

void
l2seg_impl::destroy (l2seg_impl *seg)
{
    delete seg;
}

sdk::sdk_ret_t
l2seg_impl::program (const qdx_l2seg_spec_s *spec)
{
    sdk::sdk_ret_t ret = met_table()->create_repl_list_block(&repl_base_, NUM_REPL_LISTS);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to create replication list, err %u", ret);
        return ret;
    }
    key_type_ = spec->key_type;
    switch (key_type_) {
    case QDX_L2SEG_KEY_TYPE_OBJ_KEY:
        memcpy(key_, spec->key.obj_key, KEY_SIZE);
        break;
    case QDX_L2SEG_KEY_TYPE_INTF:
        intf_ = spec->key.intf;
        break;
    default:
        break;
    }
    uint32_t id = 0;
    ret = l2seg_impl_db()->l2seg_idxr()->alloc(&id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to allocate l2seg index, err %u", ret);
        // Nothing is programmed yet: the lists go back, so that failures do
        // not drain the table.
        met_table()->delete_repl_list_block(repl_base_, NUM_REPL_LISTS);
        return ret;
    }
    seg_id_ = static_cast<uint16_t>(id);
    ret = write_entry(false);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to create l2seg, err %u", ret);
    }
    // Only a segment of an interface has a first member and a VLAN; a
    // failure of either is logged where it happens and the segment stands.
    if (key_type_ == QDX_L2SEG_KEY_TYPE_INTF) {
        if (intf_.ifindex != 0) {
            insert_replication(&intf_, spec->bcast, spec->unknown_mcast, spec->unknown_ucast);
        }
        add_vlan_mapping();
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
l2seg_impl::write_entry (bool update)
{
    qdx_tbl_l2seg_spec_t entry = {};
    entry.key.l2seg = seg_id_;
    auto &params = entry.action_params.l2seg;
    params.host_rcvr_ukuc = num_unknown_ucast_ != 0;
    params.host_rcvr_ukmc = num_unknown_mcast_ != 0;
    params.host_rcvr_bcast = num_bcast_ != 0;
    params.replicate_idx = static_cast<uint16_t>(repl_base_);
    return update ? qdx_tbl_l2seg_update(&entry) : qdx_tbl_l2seg_create(&entry);
}

l2seg_impl *
l2seg_impl::trunk_segment (void) const
{
    qdx_l2seg_intf_s trunk = {intf_.ifindex, TRUNK_VLAN, 0};
    auto *seg = static_cast<l2seg_impl *>(l2seg_impl_db()->l2seg_intf_ht()->lookup(&trunk));
    if (seg == nullptr) {
        IMPL_TRACE_ERR("Failed to find trunk l2seg for if %u, vlan %u", intf_.ifindex,
                       TRUNK_VLAN);
    }
    return seg;
}

sdk::sdk_ret_t
l2seg_impl::add_vlan_mapping (void)
{
    if (intf_.vlan == TRUNK_VLAN) {
        return sdk::SDK_RET_OK;
    }
    l2seg_impl *trunk = trunk_segment();
    if (trunk == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_vlan_mapping_spec_t entry = {};
    entry.key.vlan_id = intf_.vlan;
    entry.key.l2seg = trunk->seg_id_;
    entry.action_params.vlan_mapping.rmac_vrf = seg_id_;
    entry.action_params.vlan_mapping.l2seg = seg_id_;
    sdk::sdk_ret_t ret = qdx_tbl_vlan_mapping_create(&entry);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to create vlan mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    vlan_mapped_ = true;
    vlan_mapping_trunk_id_ = trunk->seg_id_;
    return sdk::SDK_RET_OK;
}

// Only the entry this segment wrote is removed, under the trunk segment it
// was written for: another segment may hold the same key, and the trunk
// segment may be gone.
sdk::sdk_ret_t
l2seg_impl::remove_vlan_mapping (void)
{
    if (!vlan_mapped_) {
        return sdk::SDK_RET_OK;
    }
    vlan_mapping_swkey_t key = {};
    key.vlan_id = intf_.vlan;
    key.l2seg = vlan_mapping_trunk_id_;
    sdk::sdk_ret_t ret = qdx_tbl_vlan_mapping_delete(&key);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to remove vlan mapping, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    vlan_mapped_ = false;
    return sdk::SDK_RET_OK;
}

uint32_t
l2seg_impl::num_trunk_lifs (void) const
{
    uint32_t n = 0;
    for (uint32_t ifindex : lifs_) {
        auto *lif = static_cast<const vamir_lif_impl *>(
            lif_impl_db()->find(l2seg_member_lif_id(ifindex)));
        n += lif != nullptr && lif->info().vlan_trunk != 0;
    }
    return n;
}

void
l2seg_impl::set_lif_member (uint32_t ifindex, bool member)
{
    if (!is_lif(ifindex)) {
        return;
    }
    if (member) {
        lifs_.insert(ifindex);
    } else {
        lifs_.erase(ifindex);
    }
}

uint32_t *
l2seg_impl::list_count (uint32_t list)
{
    uint32_t *counts[NUM_REPL_LISTS] = {&num_bcast_, &num_unknown_mcast_, &num_unknown_ucast_};
    return counts[list];
}

sdk::sdk_ret_t
l2seg_impl::update_lists (const qdx_l2seg_intf_s *member, uint32_t lport, bool add,
                          const bool wanted[NUM_REPL_LISTS], uint32_t *changed)
{
    IMPL_TRACE_DEBUG("l2seg %u, vlan %u, %s replication for if 0x%x num lifs %u num trunk lifs "
                     "%u, bcast %u, unknown mcast %u unknown ucast %u",
                     seg_id_, intf_.vlan, add ? "adding" : "deleting", member->ifindex,
                     num_lifs(), num_trunk_lifs(), wanted[0], wanted[1], wanted[2]);
    uint8_t data[REPL_DATA_SIZE];
    repl_data_of_lport(lport, data);
    // Uplinks are not counted: the host-receive flags follow the LIFs only.
    const bool counted = is_lif(member->ifindex);
    bool flags_moved = false;
    for (uint32_t list = 0; list < NUM_REPL_LISTS; list++) {
        if (!wanted[list]) {
            continue;
        }
        sdk::sdk_ret_t ret = add ? met_table()->insert_replication(repl_base_ + list, data)
                                 : met_table()->remove_replication(repl_base_ + list, data);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("%s %s replication failed, err %u",
                           add ? LIST_ADD_NAMES[list] : LIST_DEL_NAMES[list],
                           add ? "add" : "del", ret);
            return sdk::SDK_RET_ERR;
        }
        (*changed)++;
        if (counted) {
            uint32_t *count = list_count(list);
            *count = add ? *count + 1 : *count - 1;
            flags_moved |= *count == (add ? 1u : 0u);
        }
    }
    if (flags_moved) {
        sdk::sdk_ret_t ret = write_entry(true);
        if (ret != sdk::SDK_RET_OK) {
            if (add) {
                IMPL_TRACE_ERR("Failed to update l2seg %u entry, err %u", seg_id_, ret);
            } else {
                IMPL_TRACE_ERR("Failed to upldate l2seg entry, err %u", ret);
            }
            return sdk::SDK_RET_ERR;
        }
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
l2seg_impl::update_replication (const qdx_l2seg_intf_s *member, bool add, bool bcast,
                                bool unknown_mcast, bool unknown_ucast)
{
    uint32_t lport = ifindex_to_lport(member->ifindex);
    if (lport == LPORT_INVALID) {
        return sdk::SDK_RET_ERR;
    }
    const bool wanted[NUM_REPL_LISTS] = {bcast, unknown_mcast, unknown_ucast};
    uint32_t changed = 0;
    return update_lists(member, lport, add, wanted, &changed);
}

// The member count and the LIF set move with the member, also when a list
// fails after another one changed. When the first list to change refuses
// the member, it was never (or is no longer) in them: nothing moved, and
// neither do the counts.
sdk::sdk_ret_t
l2seg_impl::change_member (const qdx_l2seg_intf_s *member, bool add,
                           const bool wanted[NUM_REPL_LISTS])
{
    sdk::sdk_ret_t ret = sdk::SDK_RET_ERR;
    uint32_t lport = ifindex_to_lport(member->ifindex);
    if (lport != LPORT_INVALID) {
        const uint32_t intfs_before = num_intfs_;
        const bool was_lif_member = lif_exists(*member);
        num_intfs_ = add ? num_intfs_ + 1 : num_intfs_ - 1;
        set_lif_member(member->ifindex, add);
        uint32_t changed = 0;
        ret = update_lists(member, lport, add, wanted, &changed);
        if (ret != sdk::SDK_RET_OK && changed == 0) {
            num_intfs_ = intfs_before;
            set_lif_member(member->ifindex, was_lif_member);
        }
    }
    if (ret != sdk::SDK_RET_OK) {
        if (add) {
            IMPL_TRACE_ERR("insert replication failed for l2seg %u, err %u", seg_id_, ret);
        } else {
            IMPL_TRACE_ERR("update replication failed for l2seg %u, err %u", seg_id_, ret);
        }
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
l2seg_impl::insert_replication (const qdx_l2seg_intf_s *member, bool bcast, bool unknown_mcast,
                                bool unknown_ucast)
{
    const bool wanted[NUM_REPL_LISTS] = {bcast, unknown_mcast, unknown_ucast};
    return change_member(member, true, wanted);
}

sdk::sdk_ret_t
l2seg_impl::remove_replication (const qdx_l2seg_intf_s *member, bool bcast, bool unknown_mcast,
                                bool unknown_ucast)
{
    const bool wanted[NUM_REPL_LISTS] = {bcast, unknown_mcast, unknown_ucast};
    return change_member(member, false, wanted);
}

// Every step runs even when an earlier one failed, so that a segment whose
// first member already left, or whose entry was never written, still gives
// back its lists and id; the first failure is the result.
sdk::sdk_ret_t
l2seg_impl::cleanup_hw (void)
{
    sdk::sdk_ret_t result = sdk::SDK_RET_OK;
    auto keep_first = [&result](sdk::sdk_ret_t ret) {
        if (result == sdk::SDK_RET_OK) {
            result = ret;
        }
    };
    l2seg_index_key_t key = {seg_id_};
    qdx_tbl_l2seg_spec_t entry = {};
    sdk::sdk_ret_t ret = qdx_tbl_l2seg_read(&key, &entry);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to read l2seg, err %u", ret);
        keep_first(sdk::SDK_RET_ERR);
    }
    if (key_type_ == QDX_L2SEG_KEY_TYPE_INTF && intf_.ifindex != 0 &&
        remove_replication(&intf_, true, true, true) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to remove replication, err %u", sdk::SDK_RET_ERR);
        keep_first(sdk::SDK_RET_ERR);
    }
    ret = met_table()->delete_repl_list_block(repl_base_, NUM_REPL_LISTS);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to remove replication list, err %u", ret);
        keep_first(sdk::SDK_RET_ERR);
    }
    if (remove_vlan_mapping() != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to remove vlan mapping, err %u", sdk::SDK_RET_ERR);
        keep_first(sdk::SDK_RET_ERR);
    }
    ret = qdx_tbl_l2seg_delete(&key);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to delete l2seg, err %u", ret);
        keep_first(sdk::SDK_RET_ERR);
    }
    ret = l2seg_impl_db()->l2seg_idxr()->free(seg_id_);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to free l2seg index %u, err %u", seg_id_, ret);
        keep_first(ret);
    }
    return result;
}

}    // namespace api::impl

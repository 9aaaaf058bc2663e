// An interface's activation: an uplink's creation binds it in the traffic
// manager and writes its base segment, lif_mapping and output_mapping
// entries; a host interface's update becomes the host device's up or down
// broadcast and the API core's MAC update.
#include <cstring>

#include "api/api_base.hpp"
#include "api/host_if.hpp"
#include "api/impl/if_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/qdx_l2seg.hpp"
#include "api/qdx_state.hpp"
#include "impl_trace.hpp"
#include "ipc/ipc.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

// VLAN ids have 12 bits and end at 4095, so this value cannot clash with the segment of a real
// VLAN on the same interface.
constexpr uint16_t BASE_SEGMENT_VLAN = 4096;

// Creates the segment and then reads it back, because the segment id the table entries need comes
// from the read's info. The id is written only on success, and errors from either call are logged
// in detail but returned as SDK_RET_ERR.
sdk::sdk_ret_t
create_base_segment (uint32_t ifindex, uint16_t *seg_id)
{
    qdx_l2seg_spec_s spec = {};
    spec.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    // The interface index and VLAN together make the key, so each uplink gets a base segment of
    // its own.
    spec.key.intf = {.ifindex = ifindex, .vlan = BASE_SEGMENT_VLAN, .reserved = 0};
    spec.bcast = spec.unknown_mcast = spec.unknown_ucast = 1;
    IMPL_TRACE_DEBUG("l2seg key[type %u, ifindex %u, vlan %u]", spec.key_type, ifindex,
                     BASE_SEGMENT_VLAN);
    sdk::sdk_ret_t ret = qdx_l2seg_create(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to create l2seg err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    qdx_l2seg_info_s info = {};
    // The spec just used for creation serves as the lookup key, so its key must not change between
    // the two calls.
    ret = qdx_l2seg_read(&spec, &info);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to read l2seg %u", ret);
        return sdk::SDK_RET_ERR;
    }
    IMPL_TRACE_DEBUG("l2seg read key[type %u, ifindex %u, vlan id %u, seg id %u]", spec.key_type,
                     ifindex, BASE_SEGMENT_VLAN, info.seg_id);
    *seg_id = info.seg_id;
    return sdk::SDK_RET_OK;
}

// Packets from the uplink's logical port enter its base segment; unknown
// unicast is not replicated to host LIFs while none is promiscuous.
sdk::sdk_ret_t
write_uplink_lif_mapping (uint32_t logical_port, uint16_t lport, uint16_t seg_id)
{
    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.action_id = LIF_MAPPING_LIF_MAPPING_ID;
    // The table is keyed by LIF id, and an uplink's logical port takes that place.
    // write_uplink_output_mapping puts the same number in dst_lif, so both directions name the
    // uplink alike.
    spec.key.lif_id = static_cast<uint16_t>(logical_port);
    auto &data = spec.action_params.lif_mapping;
    data.src_lport = lport;
    data.uplink = 1;
    data.pinned_lport = 0;
    // The base segment's id fills both fields, so the router MAC lookup and the L2 segment share
    // one number for untagged uplink traffic.
    data.rmac_vrf = seg_id;
    data.l2seg = seg_id;
    data.skip_ukuc_repl = 1;
    // The literals 0u and 1u in this trace stand for pinned_lport and skip_ukuc_repl, so they must
    // be changed along with the assignments above.
    IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, l2seg %u, "
                     "rmac vrf %u skip ukuc repl %u]",
                     logical_port, lport, 0u, seg_id, seg_id, 1u);
    sdk::sdk_ret_t ret = qdx_tbl_lif_mapping_create(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to program lif mapping err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Packets to the uplink's lport leave through its traffic-manager port.
sdk::sdk_ret_t
write_uplink_output_mapping (uint16_t lport, uint32_t logical_port, uint32_t tm_port)
{
    qdx_tbl_output_mapping_spec_t spec = {};
    spec.action_id = OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID;
    spec.key.dst_lport = lport;
    auto &data = spec.action_params.output_mapping_a;
    // A single port is in use, so egress_port1 alone is filled and the zeroed spec covers the
    // rest.
    data.nports = 1;
    data.p4plus_app_id = 0;
    data.dst_lif = static_cast<uint16_t>(logical_port);
    data.egress_port1 = static_cast<uint8_t>(tm_port);
    IMPL_TRACE_DEBUG("output mapping dst lport %u, nports %u, p4plus app id %u, dst lif %u, "
                     "egress port %u",
                     lport, 1u, 0u, logical_port, tm_port);
    sdk::sdk_ret_t ret = qdx_tbl_output_mapping_create(&spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("qdx_output_mapping_create failed with ret %u\n", ret);
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// The event number is sent twice, as the message id and as the payload's first four bytes. The LIF
// id follows at its fixed offset in host byte order, and the remaining bytes are zero.
void
broadcast_host_dev_event (host_dev_event_e event, uint16_t lif_id)
{
    uint8_t payload[HOST_DEV_EVENT_LEN] = {};
    uint32_t id = event;
    memcpy(payload, &id, sizeof(id));
    memcpy(payload + HOST_DEV_EVENT_LIF_OFFSET, &lif_id, sizeof(lif_id));
    sdk::ipc::broadcast(event, payload, sizeof(payload));
}

}    // namespace

// Brings up an uplink in dependent steps: the traffic manager binding, the base segment, then the
// two table entries that use its results. It reads lport_ from this object, so the lport must have
// been assigned before activation.
sdk::sdk_ret_t
if_impl::activate_create_ (unsigned long epoch, api::if_entry *entry, qdx_if_spec_s *spec)
{
    (void)epoch;
    IMPL_TRACE_DEBUG("Activating if %s, type %u, admin state %u", spec->key.str(), spec->type,
                     spec->admin_state);
    // Other interface types need no programming here, so their creation succeeds at once.
    if (spec->type != QDX_IF_TYPE_UPLINK) {
        return sdk::SDK_RET_OK;
    }
    // One interface index yields two port numbers: the logical port names the uplink in the
    // tables, and the traffic manager port is where its packets leave.
    uint32_t ifindex = entry->ifindex();
    uint32_t logical_port = sdk::lib::catalog::ifindex_to_logical_port(ifindex);
    uint32_t tm_port = api::g_qdx_state->catalog()->ifindex_to_tm_port(ifindex);
    IMPL_TRACE_DEBUG("if index %x, link logical port %u, lport %u", ifindex, logical_port, lport_);
    IMPL_TRACE_DEBUG("Creating uplink if %s, port %s, hw id %u, lport %utm port %u",
                     spec->key.str(), spec->uplink.port.str(), lif_hw_id_, lport_, tm_port);

    // A failed binding returns before the segment or either table entry is created.
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_tm_uplink_lif_set(tm_port, logical_port);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to program uplink %s's lif %u in TM register", spec->key.str(),
                       lif_hw_id_);
        return ret;
    }
    // Left unset on purpose of the chain below: it is read only after create_base_segment has
    // succeeded and filled it.
    uint16_t seg_id;
    ret = create_base_segment(ifindex, &seg_id);
    // Each step runs only if the ones before it succeeded, so ret ends up holding the first
    // failure. The segment has to come first because lif_mapping carries its id.
    if (ret == sdk::SDK_RET_OK) {
        ret = write_uplink_lif_mapping(logical_port, lport_, seg_id);
    }
    if (ret == sdk::SDK_RET_OK) {
        ret = write_uplink_output_mapping(lport_, logical_port, tm_port);
    }
    return ret;
}

// Chooses by the type in the new spec, and upd_bmap tells which attributes changed. Of the types
// handled here, host interfaces have work to do.
sdk::sdk_ret_t
if_impl::activate_update_ (unsigned long epoch, api::if_entry *orig, api::if_entry *curr,
                           api::api_obj_ctxt_s *obj_ctxt)
{
    (void)epoch;
    qdx_if_spec_s *spec = &obj_ctxt->api_params->if_spec;
    IMPL_TRACE_DEBUG("spec type %u", spec->type);
    switch (spec->type) {
    // The bit test binds tighter than the conditional, so any update that includes the admin state
    // is refused, even when other attributes change with it.
    case QDX_IF_TYPE_UPLINK:
        // An uplink's admin state is its port's.
        return obj_ctxt->upd_bmap & api::API_UPD_ADMIN_STATE ? sdk::SDK_RET_INVALID_OP
                                                              : sdk::SDK_RET_OK;
    case QDX_IF_TYPE_HOST:
        return activate_host_if_update_(orig, curr, spec, obj_ctxt);
    case QDX_IF_TYPE_ETH:
        IMPL_TRACE_ERR("IF_TYPE_ETH not yet implemented for VAMIR");
        return sdk::SDK_RET_OK;
    case QDX_IF_TYPE_L3:
        IMPL_TRACE_ERR("IF_TYPE_L3 not yet implemented for VAMIR");
        return sdk::SDK_RET_OK;
    case QDX_IF_TYPE_CONTROL:
        IMPL_TRACE_ERR("IF_TYPE_CONTROL not yet implemented for VAMIR");
        return sdk::SDK_RET_OK;
    default:
        IMPL_TRACE_ERR("type %u noy yet implemented for VAMIR", spec->type);
        return sdk::SDK_RET_INVALID_ARG;
    }
}

// Compares the requested admin state with the LIF's own and broadcasts only a difference. The LIF
// is not changed here, so repeating the request before the device manager has acted sends the
// event again.
sdk::sdk_ret_t
if_impl::activate_host_if_update_ (api::if_entry *orig, api::if_entry *curr, qdx_if_spec_s *spec,
                                   api::api_obj_ctxt_s *obj_ctxt)
{
    (void)curr;
    // The LIF is found from the host interface's key, and without it there is no state to compare
    // and no id to put in the event.
    lif_impl *lif = lif_from_host_if(spec->key);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("activate host if %s failed, lif of host if %s not found",
                       orig->key2str().c_str(), spec->key.str());
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    uint64_t upd_bmap = obj_ctxt->upd_bmap;
    IMPL_TRACE_DEBUG("lif %u, upd_bmap 0x%lx, lif_state %u", lif->id(), upd_bmap,
                     lif->admin_state());
    // The broadcast tells the device manager; the LIF's state is its to set.
    if (upd_bmap & api::API_UPD_ADMIN_STATE) {
        // A request for down with the LIF up sends DOWN, and with the LIF already down sends
        // nothing. Any requested state other than down takes the second branch and sends UP unless
        // the LIF is up.
        if (spec->admin_state == QDX_IF_STATE_DOWN) {
            if (lif->admin_state() != sdk::types::LIF_STATE_DOWN) {
                broadcast_host_dev_event(HOST_DEV_EVENT_DOWN, lif->id());
            }
        } else if (lif->admin_state() != sdk::types::LIF_STATE_UP) {
            broadcast_host_dev_event(HOST_DEV_EVENT_UP, lif->id());
        }
    }
    // Tested apart from the admin state, so one update can carry both changes; the up or down
    // event then goes out before the MAC is updated.
    if (upd_bmap & api::API_UPD_MAC) {
        api::qdx_host_if_mac_update(spec);
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

// A LIF's programming by its type: its output_mapping entry at its lport
// and its lif_mapping entry at its id.
#include <utility>

#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_l2seg.hpp"
#include "impl_trace.hpp"
#include "lif_uplink.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

namespace {

// An interface index holds its kind in bits 28 to 31 and its number within that kind in the low 28
// bits.
constexpr uint32_t IFINDEX_KIND_SHIFT = 28;
constexpr uint32_t IFINDEX_KIND_ETH = 1;
constexpr uint32_t IFINDEX_KIND_UPLINK = 4;
constexpr uint32_t IFINDEX_ID_MASK = 0x0FFFFFFF;

// The VLAN that names an interface's own segment.
constexpr uint16_t L2SEG_VLAN_BASE = 4096;

constexpr uint8_t P4PLUS_APP_CLASSIC_NIC = 1;
constexpr uint8_t P4PLUS_APP_CPU = 7;
constexpr uint8_t EGRESS_PORT_DMA = 5;

// The output_mapping entry that every programmed LIF but a Kyv LIF has:
// packets to the lport go to the LIF through the DMA port.
qdx_tbl_output_mapping_spec_t
output_mapping_of (uint32_t lport, uint16_t lif_id)
{
    // Fields not set here stay 0. Callers change the returned copy where their type differs: a
    // host LIF sets vlan_strip, a CPU LIF replaces the application id and sets hyk_metadata.
    qdx_tbl_output_mapping_spec_t spec = {};
    spec.key.dst_lport = static_cast<uint16_t>(lport);
    spec.action_id = OUTPUT_MAPPING_OUTPUT_MAPPING_A_ID;
    auto &data = spec.action_params.output_mapping_a;
    data.nports = 1;
    data.p4plus_app_id = P4PLUS_APP_CLASSIC_NIC;
    data.dst_lif = lif_id;
    data.egress_port1 = EGRESS_PORT_DMA;
    return spec;
}

// Logs the entry and any failure itself, so callers only need to turn the result into their own
// return value.
sdk::sdk_ret_t
write_output_mapping (qdx_tbl_output_mapping_spec_t *spec)
{
    const auto &data = spec->action_params.output_mapping_a;
    IMPL_TRACE_DEBUG("output mapping key dst lport %u, nports %u, p4plus app id %u, dst lif %u, "
                     "egress port %u",
                     spec->key.dst_lport, data.nports, data.p4plus_app_id, data.dst_lif,
                     data.egress_port1);
    sdk::sdk_ret_t ret = qdx_tbl_output_mapping_create(spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("output mapping entry create failed, err %u", ret);
    }
    return ret;
}

qdx_tbl_lif_mapping_spec_t
lif_mapping_of (uint16_t lif_id, uint32_t src_lport)
{
    // Segment, rmac_vrf and pinned lport start at 0, and each LIF type fills in just those it
    // uses.
    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key.lif_id = lif_id;
    spec.action_id = LIF_MAPPING_LIF_MAPPING_ID;
    spec.action_params.lif_mapping.src_lport = static_cast<uint16_t>(src_lport);
    return spec;
}

sdk::sdk_ret_t
write_lif_mapping (qdx_tbl_lif_mapping_spec_t *spec)
{
    sdk::sdk_ret_t ret = qdx_tbl_lif_mapping_create(spec);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("lif mapping entry create failed, err %u", ret);
    }
    return ret;
}

// The lif_mapping entry of a LIF that receives from its pinned uplink's
// segment.
sdk::sdk_ret_t
write_segment_lif_mapping (uint16_t lif_id, uint32_t lport, uint16_t uplink_lport,
                           uint16_t seg_id)
{
    qdx_tbl_lif_mapping_spec_t spec = lif_mapping_of(lif_id, lport);
    auto &data = spec.action_params.lif_mapping;
    data.pinned_lport = uplink_lport;
    // Both fields take the segment id, matching the pair that l2seg_impl::add_vlan_mapping writes
    // into a vlan_mapping entry.
    data.rmac_vrf = data.l2seg = seg_id;
    IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, l2seg %u, "
                     "rmac_vrf %u]",
                     lif_id, lport, uplink_lport, seg_id, seg_id);
    return write_lif_mapping(&spec);
}

// The segment id of the segment {interface, vlan}.
sdk::sdk_ret_t
segment_id_of (uint32_t ifindex, uint16_t vlan, uint16_t *seg_id)
{
    qdx_l2seg_spec_s key = {};
    key.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    key.key.intf = {ifindex, vlan, 0};
    qdx_l2seg_info_s info = {};
    // The segment must already exist, as an unknown one is an error here. The output is written
    // even when the read fails, so callers check the result before they use the id.
    sdk::sdk_ret_t ret = qdx_l2seg_read(&key, &info);
    *seg_id = info.seg_id;
    return ret;
}

// The internal management LIFs' segment exists once the first of them made
// it; one that failed leaves the next LIF to try again.
bool g_internal_mgmt_l2seg_made = false;

// Carries the wanted id into the LIF walk and the match out of it; peer stays null when no LIF
// fits.
struct peer_search_s {
    uint16_t peer_id;
    vamir_lif_impl *peer;
};

bool
find_p2p_peer (void *obj, void *ctxt)
{
    auto *lif = static_cast<vamir_lif_impl *>(obj);
    auto *search = static_cast<peer_search_s *>(ctxt);
    // The type is tested as well as the id, so a LIF of another type that bears the wanted id is
    // not taken for a peer. Returning true ends the walk.
    if (lif->type() == LIF_TYPE_P2P_MGMT && lif->id() == search->peer_id) {
        search->peer = lif;
        return true;
    }
    return false;
}

}    // namespace

// Turns an Ethernet interface index into the index of the uplink with the same number and passes
// other kinds through unchanged. For example 0x10000005 has kind 1 and number 5 and becomes
// 0x40000005, while 0x40000005 stays as it is.
uint32_t
pinned_if_index (uint32_t pinned_uplink)
{
    if (pinned_uplink >> IFINDEX_KIND_SHIFT == IFINDEX_KIND_ETH) {
        return IFINDEX_KIND_UPLINK << IFINDEX_KIND_SHIFT | (pinned_uplink & IFINDEX_ID_MASK);
    }
    return pinned_uplink;
}

// Looks the LIF's type up in a table and runs the creation function of the matching row. A NOOP
// LIF succeeds with nothing programmed, and a type without a row gives INVALID_ARG. The downcast
// requires that the object really is a vamir_lif_impl.
sdk::sdk_ret_t
lif_impl::create (qdx_lif_spec_s *spec)
{
    using create_fn_t = sdk::sdk_ret_t (vamir_lif_impl::*)(qdx_lif_spec_s *);
    // One row per supported type; mgmt is the value mgmt_ takes for LIFs of that type. A new type
    // needs a row here as well as its creation function.
    struct creation_s {
        uint32_t type;
        bool mgmt;
        create_fn_t create;
    };
    static constexpr creation_s creations[] = {
        {LIF_TYPE_HOST, false, &vamir_lif_impl::create_host_lif_},
        {LIF_TYPE_HOST_MGMT, true, &vamir_lif_impl::create_internal_mgmt_mnic_},
        {LIF_TYPE_OOB_MGMT, false, &vamir_lif_impl::create_oob_mnic_},
        {LIF_TYPE_INTERNAL_MGMT, true, &vamir_lif_impl::create_internal_mgmt_mnic_},
        {LIF_TYPE_INBAND_MGMT, false, &vamir_lif_impl::create_datapath_mnic_},
        {LIF_TYPE_CPU, false, &vamir_lif_impl::create_cpu_lif_},
        {LIF_TYPE_P2P_MGMT, true, &vamir_lif_impl::create_p2p_mnic_},
        {LIF_TYPE_KYV, false, &vamir_lif_impl::create_kyv_lif_},
    };

    if (spec->type == LIF_TYPE_NOOP) {
        return sdk::SDK_RET_OK;
    }
    for (const creation_s &c : creations) {
        if (c.type != spec->type) {
            continue;
        }
        // A management LIF is one only once programmed: a peer search
        // skips it until then.
        mgmt_ = c.mgmt;
        // mgmt_ has to be set before this call, because create_p2p_mnic_ tests it on the LIF being
        // created as well as on the peer.
        sdk::sdk_ret_t ret = (static_cast<vamir_lif_impl *>(this)->*c.create)(spec);
        if (ret != sdk::SDK_RET_OK) {
            mgmt_ = false;
        }
        return ret;
    }
    return sdk::SDK_RET_INVALID_ARG;
}

// Reserves the entry at the LIF's own id, so the id doubles as the index into the rate limiter
// table. Host and Kyv LIFs do this as their last step; the other types reserve none.
sdk::sdk_ret_t
vamir_lif_impl::reserve_tx_policer_ (void)
{
    sdk::sdk_ret_t ret = lif_impl_db()->tx_rate_limiter_tbl()->reserve(id_);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("LIF_TX_POLICER table index alloc failure, lif %s, err %u", key_.str(),
                       ret);
    }
    return ret;
}

sdk::sdk_ret_t
vamir_lif_impl::create_host_lif_ (qdx_lif_spec_s *spec)
{
    set_name(spec->name);
    IMPL_TRACE_DEBUG("Creating host lif %s, id %u", name_, id_);
    // The uplink is checked before anything is written for the LIF.
    pinned_uplink_s uplink;
    // The pinned uplink may be given as an Ethernet interface, so its index is translated to the
    // uplink's before the search.
    if (!find_pinned_uplink(pinned_if_index(pinned_uplink_), id_, &uplink)) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_output_mapping_spec_t output = output_mapping_of(lport_, id_);
    output.action_params.output_mapping_a.vlan_strip = spec->vlan_strip_en;
    if (write_output_mapping(&output) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    uint16_t seg_id;
    // This is the uplink's own segment, under VLAN 4096, and not the native one under VLAN 0 that
    // a Kyv LIF joins. It has to be there before the LIF is created.
    sdk::sdk_ret_t ret = segment_id_of(uplink.ifindex, L2SEG_VLAN_BASE, &seg_id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("l2seg entry read failed, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_of(id_, lport_);
    auto &data = mapping.action_params.lif_mapping;
    data.pinned_lport = uplink.lport;
    data.rmac_vrf = data.l2seg = seg_id;
    // Only host LIFs fill in this flag; in the entries of the other types it stays 0.
    data.skip_ukuc_repl = skip_ukuc_replication(uplink, this);
    IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, l2seg %u, "
                     "rmac_vrf %u, skip ukuc repl %u]",
                     id_, lport_, uplink.lport, seg_id, seg_id, data.skip_ukuc_repl);
    if (write_lif_mapping(&mapping) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    // A failure here reaches the caller with its own error code, whereas the earlier steps all
    // return SDK_RET_ERR.
    return reserve_tx_policer_();
}

// Shared by the out-of-band and the inband management LIFs, which differ only in their log texts.
// Callers set the name first, since the trace prints it. The steps are those of a host LIF without
// VLAN stripping, the ukuc flag and the policer.
sdk::sdk_ret_t
vamir_lif_impl::create_uplink_mnic_ (const char *what, const char *read_failure)
{
    IMPL_TRACE_DEBUG("Creating %s lif %s, id %u", what, name_, id_);
    pinned_uplink_s uplink;
    if (!find_pinned_uplink(pinned_if_index(pinned_uplink_), id_, &uplink)) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_output_mapping_spec_t output = output_mapping_of(lport_, id_);
    if (write_output_mapping(&output) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    uint16_t seg_id;
    sdk::sdk_ret_t ret = segment_id_of(uplink.ifindex, L2SEG_VLAN_BASE, &seg_id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("%s, err %u", read_failure, ret);
        return sdk::SDK_RET_ERR;
    }
    if (write_segment_lif_mapping(id_, lport_, uplink.lport, seg_id) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::create_oob_mnic_ (qdx_lif_spec_s *spec)
{
    set_name(spec->name);
    return create_uplink_mnic_("oob", "l2seg read failed");
}

sdk::sdk_ret_t
vamir_lif_impl::create_datapath_mnic_ (qdx_lif_spec_s *spec)
{
    set_name(spec->name);
    return create_uplink_mnic_("s/w datapath", "l2seg entry read failed");
}

sdk::sdk_ret_t
vamir_lif_impl::create_cpu_lif_ (qdx_lif_spec_s *spec)
{
    set_name(spec->name);
    IMPL_TRACE_DEBUG("Creating cpu lif %s, id %u", name_, id_);
    // A CPU LIF names its uplink by the uplink interface's own index.
    pinned_uplink_s uplink = {};
    // An uplink is optional here: with index 0 the search is skipped, and the zeroed structure
    // gives a pinned lport of 0. A nonzero index that cannot be resolved still fails the creation
    // before anything is written.
    if (pinned_uplink_ != 0 && !find_pinned_uplink(pinned_uplink_, id_, &uplink)) {
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_output_mapping_spec_t output = output_mapping_of(lport_, id_);
    auto &out = output.action_params.output_mapping_a;
    out.p4plus_app_id = P4PLUS_APP_CPU;
    out.hyk_metadata = 1;
    IMPL_TRACE_DEBUG("output mapping key dst lport %u, nports %u, p4plus app id %u, dst lif %u, "
                     "egress port1 %u, hyk metadata %u",
                     lport_, out.nports, out.p4plus_app_id, out.dst_lif, out.egress_port1,
                     out.hyk_metadata);
    // The entry was logged above with its metadata flag, so it is written directly;
    // write_output_mapping would log it a second time.
    sdk::sdk_ret_t ret = qdx_tbl_output_mapping_create(&output);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("output mapping entry create failed, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_of(id_, lport_);
    // No segment is looked up for a CPU LIF: l2seg and rmac_vrf stay 0, which is why the trace
    // prints a constant 0.
    mapping.action_params.lif_mapping.pinned_lport = uplink.lport;
    IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, l2seg %u]",
                     id_, lport_, uplink.lport, 0u);
    if (write_lif_mapping(&mapping) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Serves both the HOST_MGMT and the INTERNAL_MGMT type. These LIFs have no uplink; they share one
// segment keyed by interface 0 and VLAN 4096, which the first of them creates.
sdk::sdk_ret_t
vamir_lif_impl::create_internal_mgmt_mnic_ (qdx_lif_spec_s *spec)
{
    set_name(spec->name);
    IMPL_TRACE_DEBUG("Creating internal mgmt%s. lif %s, id %u",
                     type_ == LIF_TYPE_HOST_MGMT ? "(host)" : "", name_, id_);
    qdx_tbl_output_mapping_spec_t output = output_mapping_of(lport_, id_);
    if (write_output_mapping(&output) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    // Creating the segment again would fail because its key is taken, so later LIFs skip straight
    // to reading its id.
    if (!g_internal_mgmt_l2seg_made) {
        qdx_l2seg_spec_s segment = {};
        segment.key_type = QDX_L2SEG_KEY_TYPE_INTF;
        // For interface index 0, l2seg_impl::program inserts no first member, so the replication
        // lists of this segment start empty.
        segment.key.intf = {0, L2SEG_VLAN_BASE, 0};
        segment.bcast = segment.unknown_mcast = segment.unknown_ucast = 1;
        IMPL_TRACE_DEBUG("l2seg key [type %u, ifindex %u, vlan %u]", segment.key_type, 0u,
                         L2SEG_VLAN_BASE);
        sdk::sdk_ret_t ret = qdx_l2seg_create(&segment);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("l2seg entry create failed, err %u", ret);
            return sdk::SDK_RET_ERR;
        }
        g_internal_mgmt_l2seg_made = true;
    }
    uint16_t seg_id;
    // The create call returns only a status, so even the LIF that made the segment reads the id
    // back by key.
    sdk::sdk_ret_t ret = segment_id_of(0, L2SEG_VLAN_BASE, &seg_id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("l2seg read failed, err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    // The 0 is the pinned lport: the LIF is tied to the shared segment and to no uplink.
    if (write_segment_lif_mapping(id_, lport_, 0, seg_id) != sdk::SDK_RET_OK) {
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

// Unlike the other programmed types, a Kyv LIF gets no output_mapping entry and takes no name from
// the spec. It becomes a member of the uplink's segment first, then gets its lif_mapping entry and
// its policer.
sdk::sdk_ret_t
vamir_lif_impl::create_kyv_lif_ (qdx_lif_spec_s *)
{
    IMPL_TRACE_DEBUG("Creating Kyv lif %u", id_);
    pinned_uplink_s uplink;
    if (!find_pinned_uplink(pinned_if_index(pinned_uplink_), id_, &uplink)) {
        return sdk::SDK_RET_ERR;
    }
    // The function joins its uplink's native segment, in none of its lists.
    qdx_l2seg_spec_s segment = {};
    segment.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    // VLAN 0 selects the native segment, which must exist already, because an update of an unknown
    // segment fails.
    segment.key.intf = {uplink.ifindex, 0, 0};
    segment.oper = QDX_L2SEG_OPER_ADD;
    // The bcast, unknown_mcast and unknown_ucast flags stay 0. With such flags
    // l2seg_impl::insert_replication raises the member count and notes the LIF, but writes no
    // replication and leaves the host-receive bits alone.
    segment.intf = {ifindex_, 0, 0};
    if (qdx_l2seg_update(&segment) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("qdx_l2seg_update failed with ret %u", sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    uint16_t seg_id;
    if (segment_id_of(uplink.ifindex, 0, &seg_id) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("qdx_l2seg_read failed with ret %u", sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    // The source lport is 0 rather than the LIF's own lport, and rmac_vrf stays 0 although l2seg
    // is set.
    qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_of(id_, 0);
    mapping.action_params.lif_mapping.pinned_lport = uplink.lport;
    mapping.action_params.lif_mapping.l2seg = seg_id;
    IMPL_TRACE_DEBUG("lif_mapping_spec: key.lif_id=%d, lif_mapping [src_lport=%d, "
                     "pinned_lport=%d, l2seg=%d]",
                     id_, 0, uplink.lport, seg_id);
    if (qdx_tbl_lif_mapping_create(&mapping) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("qdx_lif_mapping_create failed with ret %u", sdk::SDK_RET_ERR);
        return sdk::SDK_RET_ERR;
    }
    return reserve_tx_policer_();
}

// Programs a pair of LIFs once both are present. Say LIF 10 names peer 11 and is created first:
// the walk finds no LIF 11, and the call succeeds with nothing written. When LIF 11 arrives naming
// 10, the walk finds it, and this one call writes the entries of both.
sdk::sdk_ret_t
vamir_lif_impl::create_p2p_mnic_ (qdx_lif_spec_s *spec)
{
    peer_search_s search = {spec->peer_id, nullptr};
    lif_impl_db()->walk(find_p2p_peer, &search);
    vamir_lif_impl *peer = search.peer;
    // The first LIF of a pair waits for the second, which programs both.
    if (peer == nullptr || !mgmt_ || !peer->is_mgmt()) {
        return sdk::SDK_RET_OK;
    }
    set_name(spec->name);
    IMPL_TRACE_DEBUG("Creating p2p lif %s, id %u", name_, id_);

    // Each LIF of the pair sends to the other; a failed write is logged
    // and the others are still made.
    for (auto [from, to] : {std::pair{this, peer}, std::pair{peer, this}}) {
        // Each pass writes two entries for one LIF. With LIFs 10 and 11, the first pass might pin
        // what 10 sends to the lport of 11, and the second then pins 11 to the lport of 10.
        qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_of(from->id(), from->lport());
        mapping.action_params.lif_mapping.pinned_p2p = 1;
        mapping.action_params.lif_mapping.pinned_lport = static_cast<uint16_t>(to->lport());
        IMPL_TRACE_DEBUG("lif mapping key lif id %u, data [src lport %u, pinned lport %u, "
                         "pinned p2p %u]",
                         from->id(), from->lport(), to->lport(), 1u);
        write_lif_mapping(&mapping);
        // This entry delivers packets for the LIF's own lport to that LIF, so traffic in one
        // direction needs the lif_mapping entry of one pass and the output_mapping entry of the
        // other.
        qdx_tbl_output_mapping_spec_t output = output_mapping_of(from->lport(), from->id());
        write_output_mapping(&output);
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

// A LIF's VLAN offloads, whose strip setting is a field of its
// output_mapping entry, and the settings that are only recorded.
#include <cstring>

#include "api/impl/lif_impl.hpp"
#include "impl_trace.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {

// Strip goes first, as it is the part that can fail in the chip. If it fails, the insert setting
// is left as it was, and a repeated call still sees a difference and tries both.
sdk::sdk_ret_t
vamir_lif_impl::upd_vlanoff (bool strip, bool insert)
{
    if (strip == vlan_strip() && insert == vlan_insert()) {
        IMPL_TRACE_DEBUG("no change in vlan offload for lif %u strip %u insert %u", id_, strip,
                         insert);
        return sdk::SDK_RET_OK;
    }
    sdk::sdk_ret_t ret = update_vlanstrip_(strip);
    return ret == sdk::SDK_RET_OK ? update_vlanins_(insert) : ret;
}

// The setting changes with the entry only, so that a retry after a failure
// reaches the chip.
sdk::sdk_ret_t
vamir_lif_impl::update_vlanstrip_ (bool s)
{
    if (s == vlan_strip()) {
        IMPL_TRACE_WARN("no change in vlan strip for lif %u strip %u", id_, s);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("vlan strip change for lif %u %u -> %u", id_, vlan_strip(), s);
    // The entry is found by the LIF's lport, not by its id, so the LIF must have been given its
    // lport before the strip setting is changed.
    output_mapping_index_key_t key = {static_cast<uint16_t>(lport_)};
    qdx_tbl_output_mapping_spec_t entry = {};
    sdk::sdk_ret_t ret = qdx_tbl_output_mapping_read(&key, &entry);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed o/p mapping read with err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    // A reference into the entry just read: changing vlan_strip through it leaves the ports,
    // application and destination LIF as the chip had them when the entry is written back.
    auto &data = entry.action_params.output_mapping_a;
    IMPL_TRACE_DEBUG("output mapping lport %u, vlan strip %u, nports %u, app id %u, lif %u, "
                     "egress port %u",
                     lport_, data.vlan_strip, data.nports, data.p4plus_app_id, data.dst_lif,
                     data.egress_port1);
    // The update takes its key from the entry, while the read was given it separately.
    entry.key = key;
    data.vlan_strip = s;
    ret = qdx_tbl_output_mapping_update(&entry);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to program o/p mapping err %u", ret);
        return sdk::SDK_RET_ERR;
    }
    info_.vlan_strip_en = s;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::update_vlanins_ (bool i)
{
    if (i == vlan_insert()) {
        IMPL_TRACE_WARN("no change in vlan insert for lif %u insert %u", id_, i);
        return sdk::SDK_RET_OK;
    }
    IMPL_TRACE_DEBUG("vlan insert change for lif %u %d -> %d", id_, vlan_insert(), i);
    // Insertion has no field in the output_mapping entry, so recording it is the whole change and
    // this step cannot fail.
    info_.vlan_insert_en = i;
    return sdk::SDK_RET_OK;
}

// The setting is only recorded; no table is written here.
sdk::sdk_ret_t
vamir_lif_impl::upd_rx_en (bool e)
{
    if (e == rx_en()) {
        IMPL_TRACE_WARN("no change in rx enable %u for lif %u", e, id_);
    } else {
        info_.rx_en = e;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::upd_rdma (bool e)
{
    if (e == rdma()) {
        IMPL_TRACE_WARN("no change in rdma enable for lif %u rdma %u", id_, e);
    }
    // An unchanged value draws a warning but is no error: storing it again has no effect and the
    // caller gets SDK_RET_OK.
    info_.enable_rdma = e;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::upd_rdma_sniff (bool e)
{
    if (e == rdma_sniff()) {
        IMPL_TRACE_WARN("no change in rdma sniff for lif %u sniff %u", id_, e);
    }
    info_.rdma_sniff = e;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::update_bcast_filters (sdk::platform::lif_bcast_filter_s f)
{
    IMPL_TRACE_DEBUG("Bcast filters update lif %u arp %u, dhcp client %u, dhcp server %u, "
                     "netbios %u",
                     id_, f.arp, f.dhcp_client, f.dhcp_server, f.netbios);
    // Compares the raw bytes of the whole record. Should two records differ only in padding, the
    // cost is one needless copy.
    if (memcmp(&f, &info_.bcast_filter, sizeof(f)) == 0) {
        IMPL_TRACE_DEBUG("no change in bcast filters for lif %u", id_);
    } else {
        info_.bcast_filter = f;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_lif_impl::update_mcast_filters (sdk::platform::lif_mcast_filter_s f)
{
    IMPL_TRACE_DEBUG("Mcast filters update lif %u ipv6 neigh adv %u, ipv6 router adv %u, "
                     "dhcpv6 relay %u, dhcpv6 mcast %u, ipv6 mld %u, ipv6 neigh sol %u",
                     id_, f.ipv6_neigh_adv, f.ipv6_router_adv, f.dhcpv6_relay, f.dhcpv6_mcast,
                     f.ipv6_mld, f.ipv6_neigh_sol);
    // Compared byte by byte like the broadcast filters, and likewise only recorded.
    if (memcmp(&f, &info_.mcast_filter, sizeof(f)) == 0) {
        IMPL_TRACE_DEBUG("no change in mcast filters for lif %u", id_);
    } else {
        info_.mcast_filter = f;
    }
    return sdk::SDK_RET_OK;
}

// The transmit policer is not programmed from the rate.
sdk::sdk_ret_t
vamir_lif_impl::upd_max_tx_rate (uint64_t rate)
{
    if (rate == info_.tx_limit) {
        IMPL_TRACE_WARN("no change in tx rate for lif %u rate %lu", id_,
                        static_cast<unsigned long>(rate));
    }
    // The new rate is seen in info_ only; the policer entry is written by program_tx_policer, from
    // a policer of its own.
    info_.tx_limit = rate;
    return sdk::SDK_RET_OK;
}

// A trunk LIF leaves trunk mode first: its VLANs are then ordinary filters
// that the removals unprogram, where a trunk would keep them aside and
// leave their pairs programmed.
sdk::sdk_ret_t
vamir_lif_impl::reset (void)
{
    IMPL_TRACE_INFO("Reset lif %u", id_);
    // For a LIF that is not a trunk this returns at once. A step that fails does not keep the
    // later ones from running.
    update_trunk(false);
    remove_macfilters_(false, true);
    remove_vlanfilters_(false, true);
    remove_macvlanfilters_();
    upd_vlanoff(false, false);
    // Trunk mode was already left above, so only the broadcast, all-multicast and promiscuous
    // modes can still have something to turn off here.
    upd_rxmode(false, false, false, false);
    // A reset LIF has the native VLAN, as it does after init_lif_info. It is added only if the
    // removals above took it away, and a failure is logged without failing the reset.
    if (vlan_filters_.count(0) == 0) {
        sdk::sdk_ret_t ret = add_vlan(0, true);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed to add native vlan on lif %u, err %u", id_, ret);
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

// This pipeline's device API object: LIF creation and initialisation with
// the LIF's own description, and the per-LIF operations, each one call of
// the LIF object.
#include <new>

#include "api/devapi_init.hpp"
#include "api/impl/devapi_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "devapi_mac.hpp"
#include "impl_trace.hpp"

// The LIF of the id, or the operation's message and ENTRY_NOT_FOUND.
#define WITH_VAMIR_LIF(lif_id, lif, fmt, ...)                                             \
    vamir_lif_impl *lif = find_vamir_lif_(lif_id);                                        \
    if (lif == nullptr) {                                                                 \
        IMPL_TRACE_ERR(fmt, ##__VA_ARGS__);                                               \
        return sdk::SDK_RET_ENTRY_NOT_FOUND;                                              \
    }

namespace api::impl {

// Set by factory and cleared by the destructor, so users of this shared pointer must allow for
// null before creation and after teardown.
impl_base *vamir_devapi_impl::impl_local_ = nullptr;

// The caller owns the result and gives it back through destroy. On a failed allocation the shared
// pointer keeps its former value.
sdk::platform::devapi *
vamir_devapi_impl::factory (void)
{
    // The nothrow form turns a failed allocation into null; plain new would throw and never reach
    // the check below.
    auto *impl = new (std::nothrow) vamir_devapi_impl();
    if (impl == nullptr) {
        return nullptr;
    }
    impl_local_ = impl;
    return impl;
}

// The cast is not checked at run time, so api must be an object that factory made. Null is
// accepted, as deleting null does nothing.
void
vamir_devapi_impl::destroy (sdk::platform::devapi *api)
{
    delete static_cast<vamir_devapi_impl *>(api);
}

// Clears the shared pointer whichever object is ending, so the class counts on one live object at
// a time.
vamir_devapi_impl::~vamir_devapi_impl()
{
    impl_local_ = nullptr;
}

// Gives null both for an id without a LIF and for a LIF of another class. WITH_VAMIR_LIF turns
// either case into ENTRY_NOT_FOUND.
vamir_lif_impl *
vamir_devapi_impl::find_vamir_lif_ (uint32_t lif_id)
{
    return dynamic_cast<vamir_lif_impl *>(find_lif_(lif_id));
}

uint32_t
vamir_devapi_impl::max_encap_hdr_len (void) const
{
    return 0;
}

// Writes one description as two debug messages, both starting with the LIF id so that they can be
// matched up in the log. info is read throughout and must not be null.
void
vamir_devapi_impl::print_lif_info (lif_info_s *info)
{
    const auto id = static_cast<unsigned long>(info->lif_id);
    // Values are paired with the format by position, so a field added to the text needs its
    // argument at the same place in the list.
    IMPL_TRACE_DEBUG("lif info: lif_id %lu, peer_lif_id %lu, name %s, type %u, "
                     "pinned_uplink_port_num %u, is_management %u, is_vf %u, vlan_strip_en %u, "
                     "vlan_insert_en %u, receive_broadcast %u, receive_all_multicast %u, "
                     "receive_promiscuous %u, enable_rdma %u, rdma_sniff %u, rx_en %u, mac %s",
                     id, static_cast<unsigned long>(info->peer_lif_id), info->name, info->type,
                     info->pinned_uplink_port_num, info->is_management, info->is_vf,
                     info->vlan_strip_en, info->vlan_insert_en, info->receive_broadcast,
                     info->receive_all_multicast, info->receive_promiscuous, info->enable_rdma,
                     info->rdma_sniff, info->rx_en, mac_text(info->mac));
    // Scheduler offsets and the bulk evaluation address are printed in hex, but the queue-state
    // address in decimal: 0x1000 would show there as 4096.
    IMPL_TRACE_DEBUG("lif info: lif_id %lu, rx_limit %lu, rx_burst %lu, tx_limit %lu, "
                     "tx_burst %lu, max_vlan_filters %u, max_mac_filters %u, "
                     "max_mac_vlan_filters %u, tx_sched_table_offset 0x%x, "
                     "tx_sched_num_table_entries %u, tx_sched_qgrp_offset 0x%x, "
                     "tx_sched_qgrp_num_entries %u, tx_sched_bulk_eval_start_addr 0x%lx, "
                     "tx_sched_num_coses %u, qstate_mem_address %lu, qstate_mem_size %lu, "
                     "lif_state %u",
                     id, static_cast<unsigned long>(info->rx_limit),
                     static_cast<unsigned long>(info->rx_burst),
                     static_cast<unsigned long>(info->tx_limit),
                     static_cast<unsigned long>(info->tx_burst), info->max_vlan_filters,
                     info->max_mac_filters, info->max_mac_vlan_filters,
                     info->tx_sched_table_offset, info->tx_sched_num_table_entries,
                     info->tx_sched_qgrp_offset, info->tx_sched_qgrp_num_entries,
                     static_cast<unsigned long>(info->tx_sched_bulk_eval_start_addr),
                     info->tx_sched_num_coses, static_cast<unsigned long>(info->qstate_mem_address),
                     static_cast<unsigned long>(info->qstate_mem_size), info->lif_state);
}

// Creation runs in three steps: the base class makes the LIF, the lookup fetches it as this
// pipeline's type, and the LIF then takes its own description from info. The result of that last
// step is the result of the whole call.
sdk::sdk_ret_t
vamir_devapi_impl::lif_create (lif_info_s *info)
{
    // Read before the base call, so the messages name the id the caller came with; the lookup
    // reads info again.
    const auto id = static_cast<unsigned long>(info->lif_id);
    // This has to come first, because the lookup below expects the LIF to be in the database
    // already.
    sdk::sdk_ret_t ret = devapi_impl::lif_create(info);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to create lif %lu, err %u", id, ret);
        return ret;
    }
    // A miss here makes the call fail even though the base class reported success. The macro
    // declares lif in the current scope, so it can be used once per scope for a given name.
    WITH_VAMIR_LIF(info->lif_id, lif, "Failed to create, lif %lu not found in db", id);
    IMPL_TRACE_DEBUG("Create lif %lu", id);
    print_lif_info(info);
    return lif->init_lif_info(info);
}

// The base class does all the work, without a lookup here. The description is logged after that
// call and also when it failed, so the log shows info as the base class left it.
sdk::sdk_ret_t
vamir_devapi_impl::lif_init (lif_info_s *info)
{
    IMPL_TRACE_DEBUG("Init lif %lu", static_cast<unsigned long>(info->lif_id));
    sdk::sdk_ret_t ret = devapi_impl::lif_init(info);
    print_lif_info(info);
    return ret;
}

// Logs a failure reported by the LIF itself as well as a failed lookup; the operations below pass
// the LIF's result on without a message.
sdk::sdk_ret_t
vamir_devapi_impl::lif_reset (uint32_t lif_id)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to reset, lif %u not found", lif_id);
    sdk::sdk_ret_t ret = lif->reset();
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to reset lif %u, err %u", lif_id, ret);
    }
    return ret;
}

// The flag given to the LIF is fixed here, false for adding and true for deleting, so callers
// cannot choose it.
sdk::sdk_ret_t
vamir_devapi_impl::lif_add_mac (uint32_t lif_id, uint64_t mac)
{
    // The macro places its message arguments inside the failure branch, so the address is turned
    // into text only when the lookup fails.
    WITH_VAMIR_LIF(lif_id, lif, "Failed to add mac %s, lif %u not found", mac_text(mac),
                   lif_id);
    return lif->add_mac(mac, false);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_del_mac (uint32_t lif_id, uint64_t mac)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to del mac %s, lif %u not found", mac_text(mac),
                   lif_id);
    return lif->del_mac(mac, true);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_add_vlan (uint32_t lif_id, uint32_t vlan)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to add vlan %u, lif %u not found", vlan, lif_id);
    return lif->add_vlan(vlan, true);
}

// Deletion hands the LIF two fixed flags where adding a VLAN hands it one.
sdk::sdk_ret_t
vamir_devapi_impl::lif_del_vlan (uint32_t lif_id, uint32_t vlan)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to del vlan %u, lif %u not found", vlan, lif_id);
    return lif->del_vlan(vlan, true, true);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_add_macvlan (uint32_t lif_id, uint64_t mac, uint32_t vlan)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to add mac %s vlan %u, lif %u not found",
                   mac_text(mac), vlan, lif_id);
    return lif->add_macvlan(mac, vlan);
}

// Address and VLAN together name the filter to delete. The fixed flag has no counterpart in
// lif_add_macvlan.
sdk::sdk_ret_t
vamir_devapi_impl::lif_del_macvlan (uint32_t lif_id, uint64_t mac, uint32_t vlan)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to del mac %s vlan %u,  lif %u not found",
                   mac_text(mac), vlan, lif_id);
    return lif->del_macvlan(mac, vlan, true);
}

// Both settings are written in one call. They are plain bools, so swapping them would still
// compile; strip comes first.
sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_vlan_offload (uint32_t lif_id, bool strip, bool insert)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update vlan offl. strip %u insert %u, lif %u not found",
                   strip, insert, lif_id);
    return lif->upd_vlanoff(strip, insert);
}

// Passes all four receive settings in one call, including the VLAN filtering switch that the three
// single-mode methods below do not carry. The bools must stay in this order, as the compiler
// cannot tell them apart.
sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rx_mode (uint32_t lif_id, bool broadcast, bool all_multicast,
                                    bool promiscuous, bool disable_vlan_filtering)
{
    WITH_VAMIR_LIF(lif_id, lif,
                   "Failed to update rx mode bcast %u all_mc %u prom %u disable vlan filtering "
                   "%u, lif %u not found",
                   broadcast, all_multicast, promiscuous, disable_vlan_filtering, lif_id);
    return lif->upd_rxmode(broadcast, all_multicast, promiscuous, disable_vlan_filtering);
}

// Names the broadcast setting alone, so a caller need not know the other receive modes, as it must
// for lif_upd_rx_mode.
sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rx_bmode (uint32_t lif_id, bool broadcast)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update broadcast %u, lif %u not found", broadcast,
                   lif_id);
    return lif->update_recbcast(broadcast);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rx_mmode (uint32_t lif_id, bool all_multicast)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update all multicast %u, lif %u not found",
                   all_multicast, lif_id);
    return lif->update_recallmc(all_multicast);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rx_pmode (uint32_t lif_id, bool promiscuous)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update promiscuous %u, lif %u not found", promiscuous,
                   lif_id);
    return lif->update_recprom(promiscuous);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rdma_sniff (uint32_t lif_id, bool enable)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update rdma sniff %u, lif %u not found", enable,
                   lif_id);
    return lif->upd_rdma_sniff(enable);
}

// The filter is a structure passed by value, so the message for a failed lookup names just the
// LIF.
sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_bcast_filter (uint32_t lif_id, sdk::platform::lif_bcast_filter_s f)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update bcast filter, lif %u not found", lif_id);
    return lif->update_bcast_filters(f);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_mcast_filter (uint32_t lif_id, sdk::platform::lif_mcast_filter_s f)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update mcast filter, lif %u not found", lif_id);
    return lif->update_mcast_filters(f);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_rx_en (uint32_t lif_id, bool enable)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update rx enable %u, lif %u not found", enable, lif_id);
    return lif->upd_rx_en(enable);
}

sdk::sdk_ret_t
vamir_devapi_impl::lif_upd_max_tx_rate (uint32_t lif_id, uint64_t rate, uint64_t burst)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to update tx rate %lu burst %lu, lif %u not found",
                   static_cast<unsigned long>(rate), static_cast<unsigned long>(burst), lif_id);
    return lif->upd_max_tx_rate(rate);
}

// The rate is written only once the LIF is found. After ENTRY_NOT_FOUND the caller's variable is
// unchanged, so the return code must be checked before using it; rate must not be null.
sdk::sdk_ret_t
vamir_devapi_impl::lif_get_max_tx_rate (uint32_t lif_id, uint64_t *rate)
{
    WITH_VAMIR_LIF(lif_id, lif, "Failed to get maxtx rate, lif %u not found", lif_id);
    *rate = lif->get_max_tx_rate();
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

namespace api::impl {

// Lets a caller obtain the pipeline's object without naming its class. Null means that the
// allocation failed.
sdk::platform::devapi *
devapi_factory (void)
{
    return vamir_devapi_impl::factory();
}

}    // namespace api::impl

// What this pipeline's device API does not offer: the QoS groups, the
// software switch of the management functions, LIF destruction, trunk
// updates by the device manager and the UID LED. Each call is logged in
// detail and answers success without effect, as the device manager expects,
// except the QoS group queries, whose answers it reads as data: no group
// exists and none can be read.
#include "api/impl/devapi_impl.hpp"
#include "impl_trace.hpp"

#define DEVAPI_UNSUPPORTED(fmt, ...)                                                      \
    do {                                                                                  \
        IMPL_TRACE_(sdk::types::TRACE_LEVEL_VERBOSE, fmt, ##__VA_ARGS__);                 \
        return sdk::SDK_RET_OK;                                                           \
    } while (0)

namespace api::impl {

sdk::sdk_ret_t
devapi_impl::lif_destroy (uint32_t lif_id)
{
    DEVAPI_UNSUPPORTED("Lif %u destroy not supported", lif_id);
}

sdk::sdk_ret_t
devapi_impl::lif_upd_vlan_trunk (uint32_t lif_id, bool)
{
    DEVAPI_UNSUPPORTED("Lif %u update vlan trunk not supported", lif_id);
}

// The caller reads 0 as "the group exists" and then reads the group: with
// no groups here, say so rather than have it report unfilled records.
sdk::sdk_ret_t
devapi_impl::qos_class_get (uint8_t group, sdk::platform::qos_class_info_s *)
{
    IMPL_TRACE_(sdk::types::TRACE_LEVEL_VERBOSE, "Qos %u get group not supported", group);
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
devapi_impl::qos_class_exist (uint8_t group)
{
    IMPL_TRACE_(sdk::types::TRACE_LEVEL_VERBOSE, "Qos %u check group exist not supported", group);
    return sdk::SDK_RET_ENTRY_NOT_FOUND;
}

sdk::sdk_ret_t
devapi_impl::qos_class_create (sdk::platform::qos_class_info_s *)
{
    DEVAPI_UNSUPPORTED("Qos group create not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_class_update (sdk::platform::qos_class_info_s *)
{
    DEVAPI_UNSUPPORTED("Qos group update not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_class_delete (uint8_t, bool)
{
    DEVAPI_UNSUPPORTED("Qos group delete not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_clear_stats (uint32_t, uint8_t)
{
    DEVAPI_UNSUPPORTED("Qos group clear stats not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_class_set_global_pause_type (uint8_t)
{
    DEVAPI_UNSUPPORTED("Qos group set pause type not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_reset (uint32_t)
{
    DEVAPI_UNSUPPORTED("Qos reset not supported");
}

sdk::sdk_ret_t
devapi_impl::qos_tx_iq (uint64_t, uint8_t, uint8_t)
{
    return sdk::SDK_RET_OK;
}

// Uplinks are the API core's interfaces; the device manager's own calls
// change nothing here.
sdk::sdk_ret_t
devapi_impl::uplink_create (uint32_t, uint32_t, bool)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
devapi_impl::uplink_destroy (uint32_t)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
devapi_impl::swm_enable (void)
{
    DEVAPI_UNSUPPORTED("Swm enable not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_disable (void)
{
    DEVAPI_UNSUPPORTED("Swm disable not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_create_channel (uint32_t, uint32_t, uint32_t lif_id, bool)
{
    DEVAPI_UNSUPPORTED("Swm lif %u create channel not supported", lif_id);
}

sdk::sdk_ret_t
devapi_impl::swm_get_channels_info (std::set<sdk::platform::channel_info_s *> *)
{
    DEVAPI_UNSUPPORTED("Swm get channel info not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_add_mac (uint64_t, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm add MAC not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_del_mac (uint64_t, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm delete MAC not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_add_vlan (uint32_t, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm add vlan not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_del_vlan (uint32_t, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm delete vlan not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_rx_bmode (bool, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update Rx broadcast mode not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_rx_mmode (bool, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update Rx multicast mode not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_rx_pmode (bool, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update Rx promiscuous mode not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_bcast_filter (sdk::platform::lif_bcast_filter_s, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update broadcast filter not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_mcast_filter (sdk::platform::lif_mcast_filter_s, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update multicast filter not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_enable_tx (uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm enable Tx not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_disable_tx (uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm disable Tx not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_enable_rx (uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm enable Rx not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_disable_rx (uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm disable Rx not supported");
}

sdk::sdk_ret_t
devapi_impl::swm_upd_vlan_mode (bool, uint32_t, uint32_t)
{
    DEVAPI_UNSUPPORTED("Swm update vlan mode not supported");
}

sdk::sdk_ret_t
devapi_impl::hii_set_uid_led (bool)
{
    DEVAPI_UNSUPPORTED("Setting UID led not supported");
}

}    // namespace api::impl

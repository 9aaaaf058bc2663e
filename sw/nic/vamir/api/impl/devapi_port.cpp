// The device API's ports (read from the API core, set through the link
// manager), the uplinks with link, the QoS groups' class of service and
// the admin queue's quiesce.
#include <algorithm>
#include <iterator>

#include "api/if_state.hpp"
#include "api/impl/devapi_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/pipeline_impl.hpp"
#include "api/port_info.hpp"
#include "api/qdx_state.hpp"
#include "impl_trace.hpp"
#include "linkmgr/linkmgr.hpp"

namespace api::impl {

namespace {

using sdk::platform::port_config_s;
using sdk::platform::port_status_s;

// The ports' speeds by code, and the lanes each runs on without
// auto-negotiation.
struct port_speed_s {
    sdk::linkmgr::port_speed_t code;
    uint32_t mbps;
    uint32_t lanes;
};

// Codes and rates each appear once, so the table can be searched by either. Both lookups below use
// it, so a row added here serves reading and setting alike.
constexpr port_speed_s PORT_SPEEDS[] = {
    {sdk::linkmgr::PORT_SPEED_1G, 1000, 1},     {sdk::linkmgr::PORT_SPEED_10G, 10000, 1},
    {sdk::linkmgr::PORT_SPEED_25G, 25000, 1},   {sdk::linkmgr::PORT_SPEED_40G, 40000, 4},
    {sdk::linkmgr::PORT_SPEED_50G, 50000, 2},   {sdk::linkmgr::PORT_SPEED_100G, 100000, 4},
    {sdk::linkmgr::PORT_SPEED_200G, 200000, 4},
};

// The match is exact: 50000 gives the 50G row with its 2 lanes, while 50001 gives null.
const port_speed_s *
speed_of_mbps (uint32_t mbps)
{
    auto it = std::find_if(std::begin(PORT_SPEEDS), std::end(PORT_SPEEDS),
                           [mbps](const port_speed_s &s) { return s.mbps == mbps; });
    return it == std::end(PORT_SPEEDS) ? nullptr : it;
}

// An unknown code reads as 0. No row has that rate, so a config read back with speed 0 is refused
// by populate_port_args_ if it is set again unchanged.
uint32_t
mbps_of_code (uint32_t code)
{
    auto it = std::find_if(std::begin(PORT_SPEEDS), std::end(PORT_SPEEDS),
                           [code](const port_speed_s &s) { return s.code == code; });
    return it == std::end(PORT_SPEEDS) ? 0 : it->mbps;
}

// FEC types other than FC and RS are folded into NONE, so the records report one of these three
// values.
uint8_t
known_fec (uint32_t fec)
{
    const bool known =
        fec == sdk::platform::PORT_FEC_TYPE_FC || fec == sdk::platform::PORT_FEC_TYPE_RS;
    return known ? static_cast<uint8_t>(fec) : uint8_t{sdk::platform::PORT_FEC_TYPE_NONE};
}

// Fills the configured side of a port. The stats_reset field is not filled here;
// populate_port_args_ reads it as a request when a config is set.
void
config_from_info (const api::port_if_info_s &info, port_config_s *config)
{
    config->state = info.admin_state == sdk::linkmgr::PORT_ADMIN_STATE_UP
                        ? sdk::platform::PORT_ADMIN_STATE_UP
                        : sdk::platform::PORT_ADMIN_STATE_DOWN;
    config->speed = mbps_of_code(info.speed);
    config->mtu = info.mtu;
    config->an_enable = info.an_enable;
    config->fec_type = known_fec(info.fec_type);
    config->pause_type = info.pause_type;
    // pause_type carries the kind of pause, copied above, together with the direction bits added
    // here. populate_port_args_ takes the two apart again.
    if (info.tx_pause_enable) {
        config->pause_type |= sdk::platform::PORT_PAUSE_TX_EN;
    }
    if (info.rx_pause_enable) {
        config->pause_type |= sdk::platform::PORT_PAUSE_RX_EN;
    }
    config->loopback_mode = static_cast<uint8_t>(info.loopback_mode);
    IMPL_TRACE_DEBUG("if 0x%x, speed %u, mtu %u, state %u, an_enable %u, fec_type %u, "
                     "pause_type %u, loopback_mode %u",
                     info.ifindex, config->speed, config->mtu, config->state, config->an_enable,
                     config->fec_type, config->pause_type, config->loopback_mode);
}

// Takes the operational speed and FEC type where config_from_info takes the configured ones, so
// the two records of one port can differ.
void
status_from_info (const api::port_if_info_s &info, port_status_s *status)
{
    status->id = info.ifindex;
    status->status = info.oper_status == sdk::linkmgr::PORT_OPER_STATUS_UP
                         ? sdk::platform::PORT_OPER_STATUS_UP
                         : sdk::platform::PORT_OPER_STATUS_DOWN;
    status->speed = mbps_of_code(info.oper_speed);
    status->fec_type = known_fec(info.oper_fec_type);
    status->xcvr.state = static_cast<uint8_t>(info.xcvr_state);
    status->xcvr.phy = static_cast<uint8_t>(info.xcvr_phy);
    status->xcvr.pid = static_cast<uint16_t>(info.xcvr_pid);
    // The source array is copied in full, so the record's sprom must be at least as long as the
    // one in info.
    std::copy(std::begin(info.xcvr_sprom), std::end(info.xcvr_sprom), status->xcvr.sprom);
    IMPL_TRACE_DEBUG("if 0x%x, status %u, fec_type %u, xcvr state %u, pid %u", status->id,
                     status->status, status->fec_type, status->xcvr.state, status->xcvr.pid);
}

}    // namespace

// One read serves both records, so they describe the port at the same moment. Either pointer may
// be null when the caller wants just the other, and a failed read leaves both records untouched.
sdk::sdk_ret_t
devapi_impl::port_get_info (uint32_t ifindex, port_config_s *config, port_status_s *status)
{
    api::port_if_info_s info = {};
    sdk::sdk_ret_t ret = api::port_get(&ifindex, &info);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Unable to get port info for Port 0x%x", ifindex);
        return ret;
    }
    if (config != nullptr) {
        config_from_info(info, config);
    }
    if (status != nullptr) {
        status_from_info(info, status);
    }
    return sdk::SDK_RET_OK;
}

// Lays the device manager's config over args that port_set_config has already filled from the
// port, so settings with no counterpart in the config keep their current values.
sdk::sdk_ret_t
devapi_impl::populate_port_args_ (sdk::linkmgr::port_args_s *args, port_config_s *config)
{
    const auto admin_state = config->state == sdk::platform::PORT_ADMIN_STATE_UP
                                 ? sdk::linkmgr::PORT_ADMIN_STATE_UP
                                 : sdk::linkmgr::PORT_ADMIN_STATE_DOWN;
    // Both admin states get the same value, so the user's setting does not lag behind the one
    // applied.
    args->admin_state = admin_state;
    args->user_admin_state = admin_state;
    const port_speed_s *speed = speed_of_mbps(config->speed);
    // The args are half filled at this point, so the caller must drop them on an error, as
    // port_set_config does.
    if (speed == nullptr) {
        SDK_TRACE_ERR("Invalid speed %u", config->speed);
        return sdk::SDK_RET_ERR;
    }
    args->port_speed = speed->code;
    args->mtu = config->mtu;
    args->auto_neg_enable = config->an_enable != 0;
    args->auto_neg_cfg = args->auto_neg_enable;
    args->fec_type = static_cast<sdk::linkmgr::port_fec_type_t>(config->fec_type);
    // The mask keeps the kind of pause; the direction bits packed into the same field go to the
    // two flags below.
    args->pause = config->pause_type & sdk::platform::PORT_PAUSE_TYPE_MASK;
    args->tx_pause_enable = (config->pause_type & sdk::platform::PORT_PAUSE_TX_EN) != 0;
    args->rx_pause_enable = (config->pause_type & sdk::platform::PORT_PAUSE_RX_EN) != 0;
    args->loopback_mode = config->loopback_mode;
    args->toggle_stats_reset = config->stats_reset != 0;
    // With auto-negotiation on, the lane count stays as read from the port. With it off, the table
    // decides: 40000 gives 4 lanes, 25000 gives 1.
    if (!args->auto_neg_enable) {
        args->num_lanes = speed->lanes;
    }
    return sdk::SDK_RET_OK;
}

// A read, change and write back of the port's args. Nothing reaches the port until port_update, so
// an unknown port or an invalid speed leaves it as it was.
sdk::sdk_ret_t
devapi_impl::port_set_config (uint32_t ifindex, port_config_s *config)
{
    api::if_entry *entry = api::g_qdx_state->if_db()->find(&ifindex);
    if (entry == nullptr) {
        IMPL_TRACE_ERR("Port 0x%x not found", ifindex);
        return sdk::SDK_RET_INVALID_ARG;
    }
    // Reading the current args first matters because port_update is handed the whole struct,
    // including fields the config does not cover.
    sdk::linkmgr::port_args_s args = {};
    if (sdk::linkmgr::port_get(entry->port(), &args) != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Port 0x%x get failed", ifindex);
        return sdk::SDK_RET_ERR;
    }
    sdk::sdk_ret_t ret = populate_port_args_(&args, config);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // This has to follow the config's merge: run earlier, its changes could be overwritten by the
    // requested values.
    sdk::linkmgr::port_args_set_by_xcvr_state(&args);
    ret = sdk::linkmgr::port_update(entry->port(), &args);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to update port for ifidx 0x%x", ifindex);
        return ret;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
devapi_impl::uplink_available_count (uint8_t *count)
{
    *count = static_cast<uint8_t>(sdk::linkmgr::num_uplinks_link_up());
    return sdk::SDK_RET_OK;
}

// The pipeline looks up the group's class of service by name and is given cos to fill. The unnamed
// second argument plays no part in the answer.
sdk::sdk_ret_t
devapi_impl::qos_get_txtc_cos (const std::string &group, uint32_t, uint8_t *cos)
{
    auto *pipeline = static_cast<pipeline_impl *>(impl_base::pipeline_impl_);
    sdk::sdk_ret_t ret = pipeline->tx_cos(group, cos);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to get cos from group %s, err %u", group.c_str(), ret);
    }
    return ret;
}

// Passes the operation on to the LIF, which is handed quiesced and pending to report through. When
// the LIF is not found, neither output is written.
sdk::sdk_ret_t
devapi_impl::adminq_quiesce (uint32_t lif_id, sdk::asic::pd::sched_group_quiesce_op_e op,
                             uint32_t *quiesced, uint32_t *pending)
{
    // The admin queue runs in the LIF's scheduler group 1.
    static constexpr uint32_t ADMINQ_SCHED_GROUP = 1;
    lif_impl *lif = find_lif_(lif_id);
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Failed to to admin queue quiesce, Lif %u not found", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    return lif->quiesce_scheduler_group(ADMINQ_SCHED_GROUP, op, quiesced, pending);
}

}    // namespace api::impl

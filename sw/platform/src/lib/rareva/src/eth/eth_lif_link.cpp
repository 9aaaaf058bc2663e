// A LIF's link state: the state machine over the uplink's status and the
// admin states, the status block the host reads a copy of, the notify
// events (link change, reset, transceiver) and the device manager's events
// that drive them.
#include <cstring>

#include "notifyq/notifyq.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

// The status block: eid at 0, link status at 10, speed at 12, downs at 16.
constexpr uint32_t STATUS_EID = 0, STATUS_LINK = 10, STATUS_SPEED = 12, STATUS_DOWNS = 16;
// Bit 63, set on the destination of an EdmaCopy when spec->host_dev is set.
constexpr uint64_t HOST_ADDR_FLAG = 1ull << 63;

// The block is a plain byte array, so fields go in through memcpy, which holds for any alignment.
// T alone decides how many bytes are written: a wrong T at a call site would spill into the next
// field, for instance a uint32_t at STATUS_LINK (10 to 13) would overwrite half of the speed at
// 12.
template <typename T>
void
put (uint8_t *block, uint32_t off, T v)
{
    memcpy(block + off, &v, sizeof(v));
}

// The counterpart of put: T must be the type the field was written with.
template <typename T>
T
get (const uint8_t *block, uint32_t off)
{
    T v;
    memcpy(&v, block + off, sizeof(v));
    return v;
}

}    // namespace

// The last id lives in the persistent record and grows by one for each call. The same value goes
// into the local status block, so an event and the block can be matched by id. Nothing is
// published here; the caller decides when the block leaves.
uint64_t
EthLif::NextEid (void)
{
    const uint64_t eid = lif_pstate->eid + 1;
    lif_pstate->eid = eid;
    put<uint64_t>(lif_status, STATUS_EID, eid);
    return eid;
}

// The block to card memory and, when the driver gave an address, to the
// host's copy.
void
EthLif::PublishLifStatus (void)
{
    // Card memory comes first, because the copy to the host below reads from lif_status_addr and
    // would otherwise carry the previous block.
    sdk::lib::pal_mem_wr(lif_status_addr, lif_status, ETHLIF_STATUS_SIZE, 0);
    const uint64_t host = lif_pstate->host_lif_status_addr;
    if (host != 0) {
        EdmaCopy(lif_status_addr, spec->host_dev ? host | HOST_ADDR_FLAG : host,
                 ETHLIF_STATUS_SIZE);
    }
}

// Works out UP or DOWN from the stored port, provider and proxy values without changing any of
// them; SetLifLinkState stores the result.
uint32_t
EthLif::NextLinkState (void) const
{
    const uint32_t port = lif_pstate->port_status;
    const bool provider_up = lif_pstate->provider_admin_state == LIF_ADMIN_STATE_UP;
    const bool port_up = port == VORTA_PORT_OPER_STATUS_UP;
    // During an upgrade's quiesce a port that is DOWN wins over everything. This matters for a VF
    // whose proxy state is UP, which would otherwise stay UP without its port; the other cases
    // come out DOWN anyway.
    if (dev->upgrade_quiesced && port == VORTA_PORT_OPER_STATUS_DOWN) {
        return LIF_STATE_DOWN;
    }
    // A VF needs the provider UP and then follows its proxy state: UP ignores the port, AUTO
    // follows it, and the rest means DOWN. With provider UP and the port DOWN, proxy UP gives UP
    // and proxy AUTO gives DOWN.
    if (spec->vf) {
        const uint32_t proxy = lif_pstate->proxy_admin_state;
        const bool up = provider_up && (proxy == LIF_ADMIN_STATE_UP ||
                                        (proxy == LIF_ADMIN_STATE_AUTO && port_up));
        return up ? LIF_STATE_UP : LIF_STATE_DOWN;
    }
    return port_up && provider_up ? LIF_STATE_UP : LIF_STATE_DOWN;
}

// Recomputes the link state from the stored inputs, so callers must update port_status, the admin
// states and the speed first. The order is state, block, event id, publishing, HAL and last the
// notify event, so a host that gets the event can already find the matching block.
status_code_t
EthLif::SetLifLinkState (void)
{
    const uint32_t state = lif_pstate->state;
    const uint8_t port = lif_pstate->port_status;
    if (!IsLifInitialized()) {
        NIC_LOG_WARN("{}: is in {} and port_status: {}, cannot transition to UP/DOWN", Name(),
                     lif_state_to_str(state), port_status_to_str(port));
        return VORTA_RC_ERROR;
    }
    const uint32_t next = NextLinkState();
    // Only a real UP to DOWN step counts as a link down; a LIF that goes DOWN straight from
    // initialisation adds nothing. The counter is 16 bits wide and wraps from 65535 to 0.
    if (state == LIF_STATE_UP && next == LIF_STATE_DOWN) {
        put<uint16_t>(lif_status, STATUS_DOWNS, uint16_t(get<uint16_t>(lif_status, STATUS_DOWNS) + 1));
    }
    const char *provider = lif_pstate->provider_admin_state == LIF_ADMIN_STATE_UP ? "UP" : "DOWN";
    const char *link = port == VORTA_PORT_OPER_STATUS_UP ? "LINK_UP" : "LINK_DOWN";
    const char *upg = dev->upgrade_quiesced ? "Y" : "N";
    if (spec->vf) {
        NIC_LOG_INFO("{}: old_state: {} provider_state: {} proxy_state: {} port_state: {} upg: {} "
                     "=> {}",
                     Name(), lif_state_to_str(state), provider,
                     admin_state_to_str(uint8_t(lif_pstate->proxy_admin_state)), link, upg,
                     lif_state_to_str(next));
    } else {
        NIC_LOG_INFO("{}: old_state: {} provider_state: {} port_state: {} upg: {} => {}", Name(),
                     lif_state_to_str(state), provider, link, upg, lif_state_to_str(next));
    }
    lif_pstate->state = next;
    // The block carries the device API's state values, not the LIF's own ones stored in
    // lif_pstate->state.
    put<uint16_t>(lif_status, STATUS_LINK, uint16_t(ConvertEthLifStateToLifState(next)));
    // The id has to be taken before the block is published, so that the host's copy holds the id
    // that NotifyLifLinkState then reads back from lif_pstate.
    NextEid();
    PublishLifStatus();

    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    // A failure here is only logged: the event below still goes out and the call returns success.
    if (dev_api->lif_upd_state(uint32_t(res->lif_id), ConvertEthLifStateToLifState(next)) !=
        sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update lif state in HAL", Name());
    }
    // The event is sent on a change alone, while the block and its id are refreshed on each pass
    // that gets this far. A new speed on a link that stays UP thus reaches the host through the
    // block without an event.
    if (next != state) {
        NotifyLifLinkState();
    }
    return VORTA_RC_SUCCESS;
}

// Builds the event from the local status block and the current id, so it must run after
// SetLifLinkState has updated both. It does nothing while UpdateQStatus has notifications switched
// off or before the notify queue exists.
void
EthLif::NotifyLifLinkState (void)
{
    if (!notify_enabled || notify_q == nullptr) {
        return;
    }
    vorta_link_change_event ev{};
    ev.eid = lif_pstate->eid;
    ev.ecode = VORTA_EVENT_LINK_CHANGE;
    ev.link_status = get<uint16_t>(lif_status, STATUS_LINK);
    ev.link_speed = get<uint32_t>(lif_status, STATUS_SPEED);
    const uint64_t eid = ev.eid;
    const uint32_t active = lif_pstate->active_q_cnt;
    NIC_LOG_DEBUG("{}: Sending LinkState notify event, eid {} queue refcnt {}", Name(), eid,
                  active);
    notify_q->Post(&ev);
}

// Tells the host of a reset by clearing link status and speed in the block and posting a reset
// event with the same id. The LIF's own state stays as it was, which is why the log shows the same
// state on both sides.
status_code_t
EthLif::SendDeviceReset (void)
{
    const uint32_t state = lif_pstate->state;
    // An uninitialised LIF has nothing to announce; the caller still gets success.
    if (!IsLifInitialized()) {
        NIC_LOG_WARN("{}: state: {} Cannot send RESET if lif not initialized", Name(),
                     lif_state_to_str(state));
        return VORTA_RC_SUCCESS;
    }
    // The count of link downs in the block is left alone, so it carries on across the reset.
    put<uint16_t>(lif_status, STATUS_LINK, 0);
    put<uint32_t>(lif_status, STATUS_SPEED, 0);
    const uint64_t eid = NextEid();
    sdk::lib::pal_mem_wr(lif_status_addr, lif_status, ETHLIF_STATUS_SIZE, 0);
    NIC_LOG_DEBUG("[{}:{}] {}: state: {} eid: {} link status: {} link speed: {}",
                  "SendDeviceReset", __LINE__, Name(), lif_state_to_str(state), eid, 0, 0);
    const uint64_t host = lif_pstate->host_lif_status_addr;
    if (host != 0) {
        EdmaCopy(lif_status_addr, spec->host_dev ? host | HOST_ADDR_FLAG : host,
                 ETHLIF_STATUS_SIZE);
    }
    // The block has gone out by now, so a host with an address set gets the cleared link even when
    // no event can be posted.
    if (notify_enabled && notify_q != nullptr) {
        vorta_reset_event ev{};
        ev.eid = eid;
        ev.ecode = VORTA_EVENT_RESET;
        ev.reset_code = 0;
        ev.state = 1;
        NIC_LOG_DEBUG("[{}:{}] {}: Sending DeviceReset notify event, eid {}", "SendDeviceReset",
                      __LINE__, res->lif_id, eid);
        notify_q->Post(&ev);
        NIC_LOG_INFO("{}: {} + {} => {}", Name(), lif_state_to_str(state), "RESET",
                     lif_state_to_str(state));
    }
    return VORTA_RC_SUCCESS;
}

// Passes a transceiver event of the LIF's own uplink to the host as a notify event; the link state
// does not change.
void
EthLif::XcvrEventHandler (sdk::platform::port_status_s *st)
{
    const uint32_t port_num = st->id;
    if (port_num != spec->uplink_port_num) {
        return;
    }
    const char *state = lif_state_to_str(lif_pstate->state);
    if (!IsLifInitialized()) {
        NIC_LOG_INFO("{}: {} + XCVR_EVENT => {} dropping event", Name(), state, state);
        return;
    }
    NIC_LOG_INFO("{}: {} + XCVR_EVENT => {}", Name(), state, state);
    // This check stands before NextEid, so an id is used up only when an event is really posted.
    if (!notify_enabled || notify_q == nullptr) {
        return;
    }
    // Only the local view takes the id: the block is published with the
    // next link change.
    vorta_notifyq_event ev{};
    ev.eid = NextEid();
    ev.ecode = VORTA_EVENT_XCVR;
    const uint64_t eid = ev.eid;
    NIC_LOG_DEBUG("[{}:{}] {}: Sending XcvrEvent notify event, eid {}", "XcvrEventHandler",
                  __LINE__, res->lif_id, eid);
    notify_q->Post(&ev);
}

// Stores the port's status and speed before SetLifLinkState, which computes from the one and
// publishes the other. They are kept even if the LIF is not initialised yet and that call refuses,
// so a later call starts from the latest port status.
void
EthLif::LinkEventHandler (sdk::platform::port_status_s *st)
{
    const uint32_t port_num = st->id;
    if (port_num != spec->uplink_port_num) {
        return;
    }
    const uint8_t oper = st->status;
    NIC_LOG_INFO("{}: {} => {}", Name(), port_status_to_str(lif_pstate->port_status),
                 port_status_to_str(oper));
    lif_pstate->port_status = oper;
    put<uint32_t>(lif_status, STATUS_SPEED, st->speed);
    SetLifLinkState();
}

// Handles a device manager event addressed to one LIF: it completes the event with the port's
// speed, refreshes the provider state and then takes the path of a plain link event, which still
// drops it if the port number is not this LIF's uplink.
void
EthLif::LifEventHandler (sdk::platform::port_status_s *st, uint16_t lif_id)
{
    if (lif_id != res->lif_id) {
        return;
    }
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", spec->name);
        return;
    }
    sdk::platform::port_config_s config{};
    sdk::platform::port_status_s status{};
    if (port->GetPortInfo(&config, &status, spec->eth_type != ETH_HOST) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Unable to get port status {} for link speed", spec->name,
                    spec->uplink_port_num);
    } else {
        // The event's own speed is overwritten with the port's; if the port could not be read, the
        // event keeps the speed it came with.
        st->speed = status.speed;
    }
    // This has to precede LinkEventHandler, since NextLinkState reads the provider state stored
    // here.
    if (spec->eth_type == ETH_HOST && dev_api != nullptr) {
        lif_pstate->provider_admin_state =
            dev_api->eth_dev_provider_admin_status(uint32_t(res->lif_id)) ==
                    sdk::types::LIF_STATE_UP
                ? LIF_ADMIN_STATE_UP
                : LIF_ADMIN_STATE_DOWN;
    }
    LinkEventHandler(st);
}

void
EthLif::SubscribeEvents (uint32_t type)
{
    if (type != ETHLIF_LIF_EVENTS) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), type);
        return;
    }
    // Drops an earlier subscription first, so that subscribing twice does not run the handler
    // twice for one event.
    UnsubscribeEvents(type);
    // The callback captures this, so the subscription must not outlive the LIF object.
    lif_event_conn = DeviceManager::SubscribeLifEvent(
        [this](sdk::platform::port_status_s *st, uint16_t lif_id) { LifEventHandler(st, lif_id); });
    NIC_LOG_INFO("{}: Subscribed to LIF events", Name());
}

void
EthLif::UnsubscribeEvents (uint32_t type)
{
    if (type != ETHLIF_LIF_EVENTS) {
        NIC_LOG_WARN("{}: Unknown event type {}", Name(), type);
        return;
    }
    // Without a live connection there is nothing to drop, so the call from SubscribeEvents works
    // the first time too.
    if (lif_event_conn.connected()) {
        lif_event_conn.disconnect();
    }
}

// The device manager's events: the signals its devices subscribe to, the
// pipeline coming up, link and LIF events, and the heartbeat.
#include "api/devapi_init.hpp"
#include "core/device_ops.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/port.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/upgrade_mode.hpp"

// Turns pipeline, link and upgrade notifications into calls on devices and ports. Devices connect
// slots to static signals, which all manager objects share, so one emission reaches each
// subscriber. The pipeline coming up takes one of two one-time paths guarded by init_done. Both
// fetch dev_api first, because the uplinks, the UEFI service and the devices are handed it; the
// hitless path then signals the devices before it initialises the uplinks. Link and transceiver
// events go to one port found by its number, while LIF events go out on a signal.
DeviceManager::upg_signal_t DeviceManager::graceful_upg_signal;
DeviceManager::upg_signal_t DeviceManager::hitless_upg_signal;
DeviceManager::hal_signal_t DeviceManager::hal_signal;
DeviceManager::lif_signal_t DeviceManager::lif_signal;
DeviceManager::hb_signal_t DeviceManager::hb_signal;

namespace {

// The port id is the status record's first field.
uint32_t
status_port_no (const sdk::platform::port_status_s *status)
{
    // Reads the record's leading 32 bits, so status must point to a record and the port number
    // must stay in front; the link and transceiver handlers both find their port this way.
    return *reinterpret_cast<const uint32_t *>(status);
}

}    // namespace

boost::signals2::connection
DeviceManager::SubscribeGracefulUpg (const upg_signal_t::slot_type &slot)
{
    // The signal is static and can outlive a device, so a subscriber needs the returned connection
    // to disconnect before it goes away; merely dropping the connection object leaves the slot
    // attached. The same holds for the other Subscribe methods.
    return graceful_upg_signal.connect(slot);
}

boost::signals2::connection
DeviceManager::SubscribeHitlessUpg (const upg_signal_t::slot_type &slot)
{
    return hitless_upg_signal.connect(slot);
}

boost::signals2::connection
DeviceManager::SubscribeHalEvent (const hal_signal_t::slot_type &slot)
{
    return hal_signal.connect(slot);
}

boost::signals2::connection
DeviceManager::SubscribeLifEvent (const lif_signal_t::slot_type &slot)
{
    return lif_signal.connect(slot);
}

boost::signals2::connection
DeviceManager::SubscribeHbEvent (const hb_signal_t::slot_type &slot)
{
    return hb_signal.connect(slot);
}

void
DeviceManager::HalUp (const char *event, bool up)
{
    rareva_api_trace(event);
    // A down event is traced and otherwise ignored. For the sequence up, down, up, only the first
    // event does any work.
    if (!up || init_done) {
        return;
    }
    DevApiClientInit();
    OOBUplinkCreate();
    UplinkInit();
    // Needs the ports, since it plans channels by walking them, and dev_api, without which it
    // creates none.
    SwmInit();
    DeviceCreate(true);
    HiiInit();
    // The hitless handler tests the same flag, so whichever path finishes first shuts out the
    // other.
    init_done = true;
}

void
DeviceManager::HalEventHandler (bool up)
{
    HalUp("HAL Event", up);
}

void
DeviceManager::UpgradeGracefulHalEventHandler (bool up)
{
    HalUp("Upgrade Graceful HAL Event", up);
}

void
DeviceManager::UpgradeHitlessHalEventHandler (bool up)
{
    rareva_api_trace("Upgrade Hitless HAL Event");
    if (!up || init_done) {
        return;
    }
    // The devices hear of the pipeline before the uplinks exist.
    DevApiClientInit();
    DeviceCreate(true);
    OOBUplinkCreate();
    UplinkInit();
    // No SwmInit runs on this path, unlike in HalUp, so no switch channels are created here.
    HiiInit();
    init_done = true;
}

void
DeviceManager::DevApiClientInit (void)
{
    NIC_LOG_DEBUG("Hal UP: Initializing hal client and creating VRFs.");
    dev_api = devapi_init();
    if (dev_api == nullptr) {
        NIC_LOG_ERR("Hal UP: no device API; devices stay without it");
    } else {
        // The pipeline's configured mode is handed back so that the
        // pipeline programs what it was configured with.
        micro_seg_en = dev_api->get_micro_seg_cfg_en();
        NIC_LOG_DEBUG("micro_seg_en: {}", micro_seg_en);
        dev_api->set_micro_seg_en(micro_seg_en);
    }
    // Comes before SetHalClient, so pd_client has been updated by the time the types'
    // set_hal_client functions run.
    pd_client->update();
    // Also reached with a null dev_api, so a type's set_hal_client has to cope with null.
    SetHalClient(dev_api);
}

void
DeviceManager::SetHalClient (sdk::platform::devapi *api)
{
    for (auto &[name, dev] : devices) {
        const DeviceOps *ops = device_ops(dev->GetType());
        if (ops != nullptr && ops->set_hal_client != nullptr) {
            ops->set_hal_client(*dev, api);
        } else {
            NIC_LOG_ERR("Invalid device type {} in SetHalClient", int(dev->GetType()));
        }
    }
}

void
DeviceManager::DeviceCreate (bool up)
{
    // The mode file is a card path: init_mode finds it below the card root.
    sdk::platform::sysinit_mode_t mode = sdk::upg::init_mode();
    bool skip_hwinit = false;
    // In these modes the management devices count as present already. PlatformDeviceCreate is
    // still called, but with skip_hwinit it only runs the types' mdev_init and queues no creation.
    if (mode == sdk::platform::SYSINIT_MODE_HITLESS ||
        mode == sdk::platform::SYSINIT_MODE_STATEFUL ||
        mode == sdk::platform::SYSINIT_MODE_RECOVERY) {
        NIC_LOG_INFO("Skipping mdev creation for hitless/recovery mode");
        mdevs_present = true;
        skip_hwinit = true;
    }
    // Slots run synchronously, so the subscribers have handled the event before
    // PlatformDeviceCreate starts.
    hal_signal(up);
    if (up) {
        PlatformDeviceCreate(skip_hwinit);
    }
}

void
DeviceManager::CreateUplink (uint32_t id, uint32_t port_no, bool oob)
{
    NIC_LOG_DEBUG("Creating uplink: id: {} port_no: {}, oob: {}", id, port_no, oob);
    rareva::Port::factory(id, port_no, oob);
}

void
DeviceManager::OOBUplinkCreate (void)
{
    // The out-of-band port is initialised on its own, ahead of the others; a card without one gets
    // a null pointer and nothing happens. UplinkInit skips this port so that it is not initialised
    // twice.
    if (rareva::Port *oob = rareva::Port::GetOOBPort()) {
        oob->Init(dev_api);
    }
}

void
DeviceManager::UplinkInit (void)
{
    for (rareva::Port *port : rareva::Port::GetAllPorts()) {
        if (!port->oob()) {
            port->Init(dev_api);
        }
    }
}

void
DeviceManager::DeleteUplinks (void)
{
    rareva::Port::destroy_all();
}

// Not a mere query: building the plan allocates a LIF for each channel, so a second call allocates
// again.
std::vector<swm_channel_s>
DeviceManager::SwmChannelPlan (void)
{
    std::vector<swm_channel_s> plan;
    for (rareva::Port *port : rareva::Port::GetAllPorts()) {
        if (port->port_no() == 0) {
            continue;
        }
        // A failed allocation still asks for the channel, with LIF 0 rather
        // than whatever the allocator left behind.
        uint32_t lif = 0;
        sdk::sdk_ret_t ret = pd_client->lm_->alloc_id(&lif, 1);
        if (ret != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("Unable to allocate swm lif. ret: {}", int(ret));
            lif = 0;
        }
        // The channel number is the plan's size before the push, so skipped ports leave no gap:
        // ports 0, 3 and 7 give channel 0 to port 3 and channel 1 to port 7.
        plan.push_back({uint32_t(plan.size()), port->port_no(), lif, port->oob()});
    }
    return plan;
}

void
DeviceManager::SwmInit (void)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("No device API: no switch channels");
        return;
    }
    dev_api->swm_enable();
    for (const swm_channel_s &c : SwmChannelPlan()) {
        dev_api->swm_create_channel(c.channel, c.port_no, c.lif, c.oob);
    }
}

void
DeviceManager::LifEventHandler (sdk::platform::port_status_s *status, uint16_t lif)
{
    rareva_api_trace("LIF Status Event");
    // Nothing is filtered here; a subscriber must tell from lif whether the event concerns it.
    lif_signal(status, lif);
}

void
DeviceManager::LinkEventHandler (sdk::platform::port_status_s *status)
{
    rareva_api_trace("Link Event");
    uint32_t port_no = status_port_no(status);
    if (rareva::Port *port = rareva::Port::GetPortByNo(port_no)) {
        port->SignalLinkEvent(status);
    } else {
        NIC_LOG_ERR("uplink object with port_no {} not found", port_no);
    }
}

void
DeviceManager::XcvrEventHandler (sdk::platform::port_status_s *status)
{
    rareva_api_trace("Xcvr Event");
    uint32_t port_no = status_port_no(status);
    if (rareva::Port *port = rareva::Port::GetPortByNo(port_no)) {
        port->SignalXcvrEvent(status);
    } else {
        NIC_LOG_ERR("port object with port_no {} not found", port_no);
    }
}

void
DeviceManager::SystemSpecEventHandler (bool en)
{
    if (en != micro_seg_en) {
        NIC_LOG_DEBUG("Micro-segmentation mode changed: {} -> {}", micro_seg_en, en);
    }
    // Only stored: the pipeline is not told here, whereas DevApiClientInit does pass the mode on.
    micro_seg_en = en;
}

void
DeviceManager::ZhcStatusUpdateHandler (sdk::platform::zhc_mode_status_s *status)
{
    // The mode is the record's leading 32 bits: 0 means host managed, and any other value counts
    // as network managed.
    uint32_t mode = *reinterpret_cast<const uint32_t *>(status);
    host_managed = mode == 0;
    NIC_LOG_INFO("ZHC MODE: {} MANAGED", host_managed ? "HOST" : "NETWORK");
}

sdk::sdk_ret_t
DeviceManager::ServiceControl (bool start)
{
    if (start) {
        HeartbeatStart();
    } else {
        HeartbeatStop();
    }
    // The result is OK for both start and stop, which is why HitlessUpgHandler does not look at
    // it.
    return sdk::SDK_RET_OK;
}

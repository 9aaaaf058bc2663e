// An Ethernet device's part in an upgrade: the graceful and hitless stages
// the device manager signals, each passed to every LIF, and the checks the
// device manager waits on.
#include "eth_pstate.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/platform/devapi/port_info.hpp"

namespace {

// The link the driver of a device without an uplink sees go down.
constexpr uint32_t UPGRADE_LINK_SPEED = 1000;

// Every LIF's answer; the last failure is the device's.
template <typename Op>
sdk::sdk_ret_t
each_lif (std::map<uint64_t, EthLif *> &lifs, Op op)
{
    sdk::sdk_ret_t result = sdk::SDK_RET_OK;
    for (auto &[id, lif] : lifs) {
        sdk::sdk_ret_t ret = op(lif);
        if (ret != sdk::SDK_RET_OK) {
            result = ret;
        }
    }
    return result;
}

}    // namespace

sdk::sdk_ret_t
Eth::GracefulUpgHandler (UpgradeEvent event)
{
    switch (event) {
    case UPG_EVENT_QUIESCE:
        return QuiesceEventHandler();
    case UPG_EVENT_DEVICE_RESET:
        return SendDeviceReset() == VORTA_RC_SUCCESS ? sdk::SDK_RET_OK : sdk::SDK_RET_ERR;
    case UPG_EVENT_CLEANUP:
        upgrade_quiesced = false;
        return sdk::SDK_RET_OK;
    default:
        NIC_LOG_ERR("{}: unsupported upgrade event: {}", Name(),
                    DeviceManager::upgrade_event_to_str(event));
        return sdk::SDK_RET_ERR;
    }
}

// IDENTIFY is refused from now on. A device with an uplink, on the host
// or for in-band management hears of the link going down from the link
// layer; the others are told here.
sdk::sdk_ret_t
Eth::QuiesceEventHandler (void)
{
    upgrade_quiesced = true;
    if (spec->uplink_port_num == 0 && spec->eth_type != ETH_HOST &&
        spec->eth_type != ETH_MNIC_INBAND_MGMT) {
        sdk::platform::port_status_s down{};
        down.id = 0;
        down.speed = UPGRADE_LINK_SPEED;
        down.status = sdk::platform::PORT_OPER_STATUS_DOWN;
        LinkEventHandler(&down);
    } else {
        NIC_LOG_INFO(
            "{}: Skipping upgrade link event handler, Since linkmgrwill generate the event",
            Name());
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
Eth::HitlessUpgHandler (UpgradeEvent event)
{
    switch (event) {
    case UPG_EVENT_QUEUE_CONFIG:
        return QueueConfigUpdate();
    case UPG_EVENT_DISABLEQ: {
        sdk::sdk_ret_t ret = UpdateQStatus(false);
        if (ret == sdk::SDK_RET_OK) {
            AdminqHitlessSave();
        }
        return ret;
    }
    case UPG_EVENT_ENABLEQ:
        return UpdateQStatus(true);
    case UPG_EVENT_SERVICE_START:
        return ServiceControl(true);
    case UPG_EVENT_SERVICE_STOP:
        return ServiceControl(false);
    case UPG_EVENT_SYNC:
        return UpgradeSyncHandler();
    default:
        NIC_LOG_ERR("{}: unsupported upgrade event: {}", Name(),
                    DeviceManager::upgrade_event_to_str(event));
        return sdk::SDK_RET_ERR;
    }
}

sdk::sdk_ret_t
Eth::ServiceControl (bool start)
{
    if (start) {
        pstate_follows_restore = false;
        StartServing();
    } else {
        DevcmdStop();
    }
    return each_lif(lif_map, [start](EthLif *lif) { return lif->ServiceControl(start); });
}

// The watchers and statistics timers are set up anew, which libev allows
// only while they are stopped: a repealed upgrade starts a device that
// never stopped its statistics. The timers that ran run on.
void
Eth::StartServing (void)
{
    const bool port_stats = ev_is_active(&stats_timer);
    StopPortStats();
    ev_timer_stop(loop, &vf_stats_timer);
    DevcmdStop();
    DevcmdRegInit();
    DevcmdInit();
    DevcmdStart();
    if (port_stats) {
        StartPortStats();
    }
    UpdateVFStatsTimer();
}

sdk::sdk_ret_t
Eth::UpdateQStatus (bool enable)
{
    NIC_LOG_DEBUG("{}: Eth Device QControl Handler", Name());
    return each_lif(lif_map, [enable](EthLif *lif) { return lif->UpdateQStatus(enable); });
}

sdk::sdk_ret_t
Eth::QueueConfigUpdate (void)
{
    NIC_LOG_DEBUG("{}: Eth Device Queue quiesce Handler", Name());
    return each_lif(lif_map, [this](EthLif *lif) {
        sdk::sdk_ret_t ret = lif->QueueConfigUpdate();
        if (ret != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Eth lif queue quiesce failed", Name());
        }
        return ret;
    });
}

sdk::sdk_ret_t
Eth::UpgradeSyncHandler (void)
{
    NIC_LOG_DEBUG("{}: Eth Device upgrade sync Handler", Name());
    // A record this process writes for itself is never overwritten from
    // an older store.
    if (pstate_follows_restore) {
        sdk::sdk_ret_t ret = ethdev_pstate_sync(host, Name());
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return each_lif(lif_map, [](EthLif *lif) { return lif->UpgradeSyncHandler(); });
}

void
Eth::AdminqHitlessSave (void)
{
    for (auto &[id, lif] : lif_map) {
        lif->AdminqHitlessSave();
    }
}

bool
Eth::IsDevQuiesced (void)
{
    for (auto &[id, lif] : lif_map) {
        if (!lif->IsLifQuiesced()) {
            NIC_LOG_DEBUG("{}: Device is not Quiesced", Name());
            return false;
        }
    }
    NIC_LOG_DEBUG("{}: Device is Quiesced", Name());
    return true;
}

bool
Eth::IsDevReset (void)
{
    if (dev_pstate->active_lif_set_count == 0) {
        NIC_LOG_DEBUG("{}: Device is in reset state!", Name());
        return true;
    }
    NIC_LOG_DEBUG("{}: Device is not in reset state yet! active_lif_cnt: {}", Name(),
                  uint32_t(dev_pstate->active_lif_set_count));
    return false;
}

// The device manager's side of an upgrade: the stages fanned out to the
// devices through the upgrade signals, the wait state that follows them
// through quiesce and reset, and the check that runs before an upgrade
// starts.
#include <iterator>

#include "core/device_ops.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"

namespace {

// Passes upgrade stages on to the devices and tracks how far they have got. The stages go out on
// signals, but progress is found by polling: GetUpgradeState asks the devices and moves the state
// from active to quiesced to reset. A graceful reset is refused until such a poll has seen the
// quiesced state, so callers must poll between the quiesce and reset events. The hitless path has
// no such gate; it also starts and stops the heartbeat.
constexpr const char *upgrade_event_names[] = {
    "UPG_EVENT_QUIESCE",      "UPG_EVENT_QUEUE_CONFIG",   "UPG_EVENT_DISABLEQ",
    "UPG_EVENT_ENABLEQ",      "UPG_EVENT_SERVICE_START",  "UPG_EVENT_SERVICE_STOP",
    "UPG_EVENT_SYNC",         "UPG_EVENT_DEVICE_RESET",   "UPG_EVENT_RC_DEVICE_RESET",
    "UPG_EVENT_RC_FW_STATUS", "UPG_EVENT_CLEANUP",
};

// Indexed by the state's numeric value, so the order must follow the state constants; 4 and above
// print as "invalid".
constexpr const char *upg_state_names[] = {
    "UNKNOWN_STATE",
    "DEVICES_ACTIVE_STATE",
    "DEVICES_QUIESCED_STATE",
    "DEVICES_RESET_STATE",
};

// Whether every device whose data path an upgrade waits for answers yes;
// every one is asked, so that each logs where it stands.
template <typename Question>
bool
all_data_path_devices (const std::map<std::string, Device *> &devices, Question ask)
{
    bool all = true;
    for (const auto &[name, dev] : devices) {
        const DeviceOps *ops = device_ops(dev->GetType());
        if (ops != nullptr && ops->upgrade_waits_data_path) {
            // ask(dev) has to stand on the left: with the operands swapped, one "no" would
            // short-circuit the rest and they would not log. With no matching device the answer is
            // true.
            all = ask(dev) && all;
        }
    }
    return all;
}

}    // namespace

const char *
DeviceManager::upgrade_event_to_str (UpgradeEvent event)
{
    // The event's value is the index, so a new event needs its name at the same position. The
    // table ends at index 10, and 11 prints as "invalid".
    return event < std::size(upgrade_event_names) ? upgrade_event_names[event] : "invalid";
}

const char *
DeviceManager::upg_state_to_str (uint32_t state)
{
    return state < std::size(upg_state_names) ? upg_state_names[state] : "invalid";
}

sdk::sdk_ret_t
DeviceManager::GracefulUpgHandler (UpgradeEvent event)
{
    rareva_api_trace("Graceful Upgrade Event");
    NIC_LOG_DEBUG("{}", upgrade_event_to_str(event));
    sdk::sdk_ret_t ret;
    // The state becomes quiesced only inside GetUpgradeState. A reset sent straight after the
    // quiesce event, with no poll between, fails here and the devices do not hear of it.
    if (event == UPG_EVENT_DEVICE_RESET && upg_state != UPG_STATE_DEVICES_QUIESCED) {
        NIC_LOG_ERR("Invalid event {} in state {}", upgrade_event_to_str(event),
                    upg_state_to_str(upg_state));
        ret = sdk::SDK_RET_ERR;
    } else {
        ret = graceful_upg_signal(event);
    }
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{} failed with err: {}", upgrade_event_to_str(event), int(ret));
    }
    rareva_api_trace("Graceful Upgrade Event End");
    return ret;
}

sdk::sdk_ret_t
DeviceManager::HitlessUpgHandler (UpgradeEvent event)
{
    rareva_api_trace("Hitless Upgrade Event");
    NIC_LOG_DEBUG("{}", upgrade_event_to_str(event));
    // The heartbeat is switched before the signal goes out, so on a stop it has been told to end
    // before the devices get the event.
    if (event == UPG_EVENT_SERVICE_START) {
        ServiceControl(true);
    } else if (event == UPG_EVENT_SERVICE_STOP) {
        ServiceControl(false);
    }
    sdk::sdk_ret_t ret = hitless_upg_signal(event);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{} failed with err: {}", upgrade_event_to_str(event), int(ret));
    }
    rareva_api_trace("Hitless Upgrade Event End");
    return ret;
}

uint32_t
DeviceManager::GetUpgradeState (void)
{
    // Each call moves at most one step, and asking is what moves it: devices that are both
    // quiesced and reset still need two calls to get from active to reset.
    switch (upg_state) {
    case UPG_STATE_DEVICES_ACTIVE:
        if (IsDataPathQuiesced()) {
            upg_state = UPG_STATE_DEVICES_QUIESCED;
        }
        break;
    case UPG_STATE_DEVICES_QUIESCED:
        if (CheckAllDevsDisabled()) {
            upg_state = UPG_STATE_DEVICES_RESET;
        }
        break;
    case UPG_STATE_DEVICES_RESET:
        // Polling does not leave this state; loading a host profile or restoring a device sets it
        // back to active.
        break;
    default:
        NIC_LOG_DEBUG("Unsupported upgrade state {}", upg_state);
        break;
    }
    return upg_state;
}

bool
DeviceManager::IsDataPathQuiesced (void)
{
    return all_data_path_devices(devices, [](Device *dev) { return dev->IsDevQuiesced(); });
}

bool
DeviceManager::CheckAllDevsDisabled (void)
{
    return all_data_path_devices(devices, [](Device *dev) { return dev->IsDevReset(); });
}

bool
DeviceManager::CheckDeviceRecovered (void)
{
    bool all = true;
    for (const auto &[name, dev] : devices) {
        const DeviceOps *ops = device_ops(dev->GetType());
        // The type's table picks the devices that count here, not upgrade_waits_data_path as in
        // the two checks above. If none counts, the result is true.
        if (ops != nullptr && ops->counts_as_recovered != nullptr &&
            ops->counts_as_recovered(*dev)) {
            // IsDevReset comes first so that it is called for each counted device, even after one
            // has said no.
            all = dev->IsDevReset() && all;
        }
    }
    return all;
}

sdk::sdk_ret_t
DeviceManager::UpgradeCompatCheck (sdk::platform::sysinit_mode_t mode)
{
    for (const auto &[name, dev] : devices) {
        const DeviceOps *ops = device_ops(dev->GetType());
        // Stricter than the other walks, which skip a type without the entry: here a single such
        // device blocks the upgrade.
        if (ops == nullptr || ops->upgrade_compat == nullptr) {
            NIC_LOG_ERR("Upgrade is not possible with non-ETH/FTL/NVME/CRYPT device {}; compat "
                        "check failed for Upgrade",
                        name);
            return sdk::SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR;
        }
        // The first refusal in name order is returned as it is, and the devices after it are not
        // checked.
        if (sdk::sdk_ret_t ret = ops->upgrade_compat(*this, *dev, mode); ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

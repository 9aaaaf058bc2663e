// The upgrade stages the devices are told of through the upgrade signals,
// and how far the devices have got while the device manager waits for them.
#pragma once

#include <cstdint>

enum UpgradeEvent : uint32_t {
    UPG_EVENT_QUIESCE = 0,
    UPG_EVENT_QUEUE_CONFIG = 1,
    UPG_EVENT_DISABLEQ = 2,
    UPG_EVENT_ENABLEQ = 3,
    UPG_EVENT_SERVICE_START = 4,
    UPG_EVENT_SERVICE_STOP = 5,
    UPG_EVENT_SYNC = 6,
    UPG_EVENT_DEVICE_RESET = 7,
    UPG_EVENT_RC_DEVICE_RESET = 8,
    UPG_EVENT_RC_FW_STATUS = 9,
    UPG_EVENT_CLEANUP = 10,
};

// The device manager's wait state (DeviceManager::upg_state): it only moves
// forward, one step per look (GetUpgradeState).
enum UpgradeWaitState : uint32_t {
    UPG_STATE_UNKNOWN = 0,             // no devices yet
    UPG_STATE_DEVICES_ACTIVE = 1,      // devices created or restored
    UPG_STATE_DEVICES_QUIESCED = 2,    // every data path quiesced
    UPG_STATE_DEVICES_RESET = 3,       // every device reset
};

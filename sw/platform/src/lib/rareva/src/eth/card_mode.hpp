// Who manages the card: the host (the default, also without a device
// manager) or the network.
#pragma once

#include "rareva/devicemgr.hpp"

inline bool
card_host_managed (void)
{
    return DeviceManager::instance == nullptr || DeviceManager::instance->host_managed;
}

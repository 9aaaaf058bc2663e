// Which pipeline the device manager runs: the admin queues of the
// "tesca" pipeline are quiesced, saved and resumed through their hitless
// record.
#pragma once

#include "rareva/devicemgr.hpp"

inline bool
pipeline_is (const char *name)
{
    return DeviceManager::instance != nullptr && DeviceManager::instance->pipeline == name;
}

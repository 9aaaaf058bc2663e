// Where the device profiles of a start lie: the card-side ("platform")
// profile, the host profile, and the memory directory word the memory
// partition's file is found under too. The device manager and the thread
// that starts it choose by the same rules.
#pragma once

#include <string>

struct devicemgr_cfg_s;

namespace rareva {

struct profile_paths_s {
    std::string platform;
    std::string host;
};

// "4g", "8g", "16g" or "32g" from the catalog's memory size (8g for any
// other size); "4g" on hardware with exactly 2 GiB of physical memory.
// The catalog must be set.
std::string memory_dir(const devicemgr_cfg_s &cfg);

// The first readable platform profile candidate (the last one unchecked)
// and the host profile (unchecked); both empty without a board catalog.
profile_paths_s device_profile_paths(const devicemgr_cfg_s &cfg);

}    // namespace rareva

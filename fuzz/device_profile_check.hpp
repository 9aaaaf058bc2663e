// What every device profile that loads holds, whichever file the input was.
#pragma once

#include <cstdlib>

#include "utils/device/device.hpp"

namespace fuzz {

// Loads the profile at device_file and aborts when one that loads breaks
// its bounds: queue counts beyond their arrays, or no feature profile.
inline void
load_device_profile (const std::string &device_file)
{
    using hal::utils::device;
    device *d = device::factory(device_file);
    if (d != nullptr &&
        (d->num_p4_high_perf_qs > hal::utils::MAX_P4_HIGH_PERF_QS ||
         d->num_oob_uplink_qs > hal::utils::MAX_OOB_UPLINK_QS || d->feature_profile == 0)) {
        abort();
    }
    device::destroy(d);
}

}    // namespace fuzz

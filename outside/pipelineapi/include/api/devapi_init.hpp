// The device API handle that the device manager takes once the pipeline is
// up; the device manager never frees it.
#pragma once

namespace sdk::platform {
class devapi;
}

// The same handle on every call; null while the pipeline offers no device
// API.
sdk::platform::devapi *devapi_init(void);

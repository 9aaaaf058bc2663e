// The device API handle that the device manager takes once the pipeline is
// up; the device manager never frees it.
#pragma once

namespace sdk::platform {
class devapi;
}

// The same handle on every call: the implementation layer's device API
// object (api/impl_layer.hpp), made on the first call. Null while no
// implementation layer with a device API is registered, or when it could
// not make one.
sdk::platform::devapi *devapi_init(void);

// The device API handle that the device manager takes once the pipeline is
// up; the device manager never frees it.
#pragma once

namespace sdk::platform {
class devapi;
}

// The same handle on every call: the implementation layer's device API
// object, made on the first call. Null while no implementation layer with
// a device API is loaded, or when it could not make one.
sdk::platform::devapi *devapi_init(void);

namespace api::impl {

// Makes the layer's device API object; null when there is no memory.
// Defined by the implementation layer, which the core need not load.
sdk::platform::devapi *devapi_factory(void);

}    // namespace api::impl

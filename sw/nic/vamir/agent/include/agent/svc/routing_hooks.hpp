// What the API core tells the routing stack about the device and its
// interfaces. This process runs no routing stack: each hook accepts the
// object and does nothing with it.
#pragma once

#include <cstdint>

#include "api/if_spec.hpp"
#include "sdk/sdk_ret.hpp"

// The device's record of the API core; the hooks never look into it.
struct qdx_device_spec_s;

namespace qdx_ms {

sdk::sdk_ret_t device_create(qdx_device_spec_s *spec);
sdk::sdk_ret_t interface_create(qdx_if_spec_s *spec);
sdk::sdk_ret_t interface_update(qdx_if_spec_s *spec);
sdk::sdk_ret_t interface_delete(const qdx_obj_key_s *key);
sdk::sdk_ret_t interface_delete(const qdx_obj_key_s *key, uint64_t bctxt);

}    // namespace qdx_ms

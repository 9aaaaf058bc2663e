// The implementation layer's entry points as the pipeline API core calls
// them: start-up and teardown, the factory of the objects by kind and the
// device API. The layer lies above the core and registers them as its
// library loads; a process without it (a library's test) has none: the
// core's start refuses, no interface gets an implementation object and
// there is no device API.
#pragma once

#include "api/impl/impl_base.hpp"

namespace sdk::platform {
class devapi;
}

namespace api {

struct impl_layer_s {
    sdk::sdk_ret_t (*init)(qdx_init_params_s *params, sdk::asic::asic_cfg_s *asic_cfg) = nullptr;
    sdk::sdk_ret_t (*post_init)(qdx_init_params_s *params) = nullptr;
    void (*destroy)(void) = nullptr;
    impl::impl_base *(*factory)(impl::impl_obj_id_e obj_id, void *spec) = nullptr;
    sdk::sdk_ret_t (*free)(impl::impl_obj_id_e obj_id, impl::impl_base *impl) = nullptr;
    // Makes the layer's device API object; null when there is no memory.
    sdk::platform::devapi *(*devapi_factory)(void) = nullptr;
};

// The record must outlive its use; a later registration replaces it.
void impl_layer_register(const impl_layer_s *layer);
// What the layer registered; null in a process without it.
const impl_layer_s *impl_layer(void);

}    // namespace api

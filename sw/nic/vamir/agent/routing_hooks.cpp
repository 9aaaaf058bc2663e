// The routing-stack hooks: without a routing stack there is nothing to
// tell, and every object is accepted.
#include "agent/svc/routing_hooks.hpp"

namespace qdx_ms {

sdk::sdk_ret_t
device_create (qdx_device_spec_s *spec)
{
    (void)spec;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
interface_create (qdx_if_spec_s *spec)
{
    (void)spec;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
interface_update (qdx_if_spec_s *spec)
{
    (void)spec;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
interface_delete (const qdx_obj_key_s *key)
{
    (void)key;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
interface_delete (const qdx_obj_key_s *key, uint64_t bctxt)
{
    (void)key;
    (void)bctxt;
    return sdk::SDK_RET_OK;
}

}    // namespace qdx_ms

// The device API handle, made once by the implementation layer.
#include "api/devapi_init.hpp"

#include "api/impl_layer.hpp"
#include "sdk/trace.hpp"
#include "served.hpp"

sdk::platform::devapi *
devapi_init (void)
{
    // Stays null after a failed attempt, so the next call asks the layer again and finds one that
    // has registered in the meantime.
    static sdk::platform::devapi *handle = nullptr;
    return api::served_ptr<sdk::platform::devapi>("devapi_init", "", [] {
        if (handle == nullptr) {
            const api::impl_layer_s *layer = api::impl_layer();
            if (layer == nullptr || layer->devapi_factory == nullptr) {
                SDK_TRACE_ERR("no device API: the pipeline has no device API implementation");
                // The cast gives this return the same type as the one below, which the lambda's
                // deduced return type requires.
                return static_cast<sdk::platform::devapi *>(nullptr);
            }
            handle = layer->devapi_factory();
        }
        return handle;
    });
}

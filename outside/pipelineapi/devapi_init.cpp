// The device API handle, made once by the implementation layer.
#include "api/devapi_init.hpp"

#include "sdk/trace.hpp"
#include "served.hpp"

// Referred to weakly: a process without the implementation layer has no
// device API.
namespace api::impl {
sdk::platform::devapi *devapi_factory(void) __attribute__((weak));
}

sdk::platform::devapi *
devapi_init (void)
{
    static sdk::platform::devapi *handle = nullptr;
    return api::served_ptr<sdk::platform::devapi>("devapi_init", "", [] {
        if (handle == nullptr) {
            if (&api::impl::devapi_factory == nullptr) {
                SDK_TRACE_ERR("no device API: the pipeline has no device API implementation");
                return static_cast<sdk::platform::devapi *>(nullptr);
            }
            handle = api::impl::devapi_factory();
        }
        return handle;
    });
}

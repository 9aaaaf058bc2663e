// The device API handle. The pipeline offers no device API yet, so there is
// no handle to give.
#include "api/devapi_init.hpp"

#include "sdk/trace.hpp"
#include "served.hpp"

sdk::platform::devapi *
devapi_init (void)
{
    return api::served_ptr<sdk::platform::devapi>("devapi_init", "", [] {
        SDK_TRACE_ERR("no device API: the pipeline has no device API implementation");
        return static_cast<sdk::platform::devapi *>(nullptr);
    });
}

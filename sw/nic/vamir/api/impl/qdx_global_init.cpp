// The C entries that start and stop the pipeline software, and the
// placeholders of services this pipeline does not have.
#include "api/qdx_global_init.hpp"

#include <cstdlib>

#include "api/qdx_init.hpp"
#include "impl_trace.hpp"

extern "C" sdk::sdk_ret_t
qdx_global_init (qdx_global_params_s *args)
{
    if (args == nullptr) {
        IMPL_TRACE_ERR("params arg is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    qdx_init_params_s params;
    params.trace_cb = args->trace_cb;
    params.pipeline = "vamir";
    params.cfg_file = "hal_hw.json";
    params.mode = QDX_INIT_PARAMS_MODE;
    // Published before the API core starts: this layer and the device
    // manager read the role later in this process.
    setenv("QDX_SYSINIT_ROLE", args->role ? "1" : "0", 1);

    sdk::sdk_ret_t ret = qdx_init(&params);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("QDX init failed with err %u", static_cast<unsigned>(ret));
        return ret;
    }
    return sdk::SDK_RET_OK;
}

extern "C" sdk::sdk_ret_t
qdx_global_teardown (void)
{
    return qdx_teardown();
}

extern "C" sdk::sdk_ret_t
qdx_thread_init (void)
{
    return sdk::SDK_RET_OK;
}

extern "C" sdk::sdk_ret_t
qdx_mfg_mode_setup (void)
{
    return sdk::SDK_RET_OK;
}

extern "C" sdk::sdk_ret_t
qdx_mfg_mode_teardown (void)
{
    return sdk::SDK_RET_OK;
}

namespace nvme {

sdk::sdk_ret_t
qdx_nvme_start (qdx_nvme_args_s *args)
{
    (void)args;
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
nvme_init (qdx_nvme_args_s *args)
{
    (void)args;
    return sdk::SDK_RET_OK;
}

}    // namespace nvme

namespace nsv {

sdk::sdk_ret_t
trace_update (const char *level)
{
    (void)level;
    return sdk::SDK_RET_OK;
}

}    // namespace nsv

// The defaults of the pipeline operations beyond bring-up: what a pipeline
// does not offer answers "generic error", the configuration backup and the
// class of service "not supported".
#include "api/impl/pipeline_impl.hpp"

namespace api::impl {

pipeline_impl::~pipeline_impl() = default;

sdk::sdk_ret_t
pipeline_impl::pipeline_health_check_cb (void)
{
    // Success and not an error, so a pipeline without a check of its own does not count as
    // failing.
    return sdk::SDK_RET_OK;
}

// The callback is never called here, so only the return code tells a caller that this is no empty
// result.
sdk::sdk_ret_t
pipeline_impl::session_stats (stats_cb_t, uint32_t, uint32_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::meter_stats (stats_cb_t, uint32_t, uint32_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::session (walk_cb_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::flow (walk_cb_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::session_clear (uint32_t)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::session_stats_enable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::session_stats_disable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::lif_stats_enable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::lif_stats_disable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::service_lif_enable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::service_lif_disable (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::nacl_create (qdx_nacl_spec_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl::nacl_delete (uint32_t)
{
    return sdk::SDK_RET_ERR;
}

// Neither argument is looked at: nothing is added to the object info, so there is nothing for
// restore_config to find later.
sdk::sdk_ret_t
pipeline_impl::backup_config (api::upg_obj_info_s *, const char *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
pipeline_impl::restore_config (api::upg_obj_info_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

// The service's name is ignored and the event counts as handled.
sdk::sdk_ret_t
pipeline_impl::handle_zhc_svc_down (const std::string &)
{
    return sdk::SDK_RET_OK;
}

// The output byte stays unwritten, so a caller has to check the code before it reads the value.
sdk::sdk_ret_t
pipeline_impl::tx_cos (const std::string &, uint8_t *)
{
    return sdk::SDK_RET_INVALID_OP;
}

// The drop statistics timer ignores this result, so the timer can run on a pipeline that publishes
// nothing; each tick then has no effect.
sdk::sdk_ret_t
pipeline_impl::publish_drop_stats (void)
{
    return sdk::SDK_RET_INVALID_OP;
}

void
pipeline_impl::subscribe_to_events (void)
{
}

}    // namespace api::impl

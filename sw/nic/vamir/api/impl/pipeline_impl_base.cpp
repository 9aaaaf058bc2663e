// The pipeline object's defaults: a pipeline provides bring-up and the
// upgrade steps itself (generic error until it does); the configuration
// callbacks and the memory layout have nothing to do by default.
#include "api/impl/pipeline_impl_base.hpp"

#include "api/impl/vamir_impl.hpp"
#include "sdk/p4/loader.hpp"
#include "impl_trace.hpp"

namespace api::impl {

// Builds a vamir_impl whatever the configuration says, and names it only when the build succeeded.
// A null from the inner factory goes on to the caller, who has to check for it.
pipeline_impl_base *
pipeline_impl_base::factory (pipeline_cfg_s *cfg)
{
    vamir_impl *impl = vamir_impl::factory(cfg);
    if (impl) {
        impl->name_ = cfg->name;
    }
    return impl;
}

void
pipeline_impl_base::destroy (pipeline_impl_base *impl)
{
    // The cast checks nothing at run time. It holds because factory() makes only vamir_impl
    // objects, so an object of any other class must not be passed in.
    vamir_impl::destroy(static_cast<vamir_impl *>(impl));
}

pipeline_impl_base::~pipeline_impl_base() = default;

// Leaves both arguments as they are, so bring-up goes on with the configuration it already had.
sdk::sdk_ret_t
pipeline_impl_base::program_config_init (qdx_init_params_s *, sdk::asic::asic_cfg_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
pipeline_impl_base::asm_config_init (qdx_init_params_s *, sdk::asic::asic_cfg_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
pipeline_impl_base::ring_config_init (sdk::asic::asic_cfg_s *)
{
    return sdk::SDK_RET_OK;
}

// The error keeps a pipeline without this step from passing as brought up; the other bring-up
// steps below answer the same way.
sdk::sdk_ret_t
pipeline_impl_base::pipeline_pre_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::pipeline_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::api_init (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::pipeline_secondary_init (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::program_info_dump (std::string path)
{
    // The path is held by value in this call, so the C string stays valid until the dump returns.
    sdk::sdk_ret_t ret = sdk::p4::p4_dump_program_info(path.c_str());
    IMPL_START_CHECK(ret == sdk::SDK_RET_OK);
    return ret;
}

sdk::sdk_ret_t
pipeline_impl_base::pipeline_upgrade_graceful_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::pipeline_upgrade_hitless_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::pipeline_upgrade_stateful_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::upgrade_config_save (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::upgrade_switchover (void)
{
    return sdk::SDK_RET_ERR;
}

// The flag is not looked at: turning the quiesce on and turning it off both fail by default.
sdk::sdk_ret_t
pipeline_impl_base::quiesce_new_sessions (bool)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::transaction_begin (void)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::transaction_end (bool)
{
    return sdk::SDK_RET_ERR;
}

// The callback is not called, so a caller gets the error and no partial statistics.
sdk::sdk_ret_t
pipeline_impl_base::table_stats (table_stats_cb_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::handle_cmd (cmd_ctxt_s *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::impl_state_slab_walk (slab_walk_cb_t, void *)
{
    return sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
pipeline_impl_base::memory_layout_init (sdk::types::asic_mem_layout_t_ *layout,
                                        sdk::asic::asic_cfg_s *)
{
    // Only the pipeline's own size is written, and the other fields keep what the caller put
    // there. A null layout is accepted and still answers OK.
    if (layout) {
        layout->pipeline_mem_size = 0;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl

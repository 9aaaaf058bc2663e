// The implementation layer's entry points and the defaults of every
// implementation object.
#include "api/impl/impl_base.hpp"

#include "api/impl/asic_impl_base.hpp"
#include "api/impl/if_impl.hpp"
#include "api/impl/pipeline_impl_base.hpp"
#include "api/qdx_init.hpp"
#include "impl_trace.hpp"
#include "sysinit_role.hpp"

namespace api::impl {

// Both pointers are null until init sets them. The registered accessors read them at each call, so
// they see the objects once init has made them.
asic_impl_base *impl_base::asic_impl_ = nullptr;
pipeline_impl_base *impl_base::pipeline_impl_ = nullptr;

sdk::sdk_ret_t
impl_base::init (qdx_init_params_s *params, sdk::asic::asic_cfg_s *asic_cfg)
{
    asic_impl_ = asic_impl_base::factory(asic_cfg);
    // A failed check aborts the process, so init returns nothing but OK.
    IMPL_START_CHECK(asic_impl_ != nullptr);
    pipeline_cfg_s cfg{.name = params->pipeline};
    pipeline_impl_ = pipeline_impl_base::factory(&cfg);
    IMPL_START_CHECK(pipeline_impl_ != nullptr);

    // The configuration callbacks report nothing that start-up could act on.
    pipeline_impl_->program_config_init(params, asic_cfg);
    // The three configuration calls get asic_cfg before asic_init does, so whatever they put in it
    // is in place when the chip is brought up. Keep them ahead of it.
    pipeline_impl_->asm_config_init(params, asic_cfg);
    pipeline_impl_->ring_config_init(asic_cfg);
    asic_impl_->asic_init(asic_cfg);

    // Either path stops start-up itself on a failed step.
    if (sysinit_role_secondary()) {
        // The secondary role takes no parameters and dumps no program information; the other path
        // dumps it once the pipeline is up.
        pipeline_impl_->pipeline_secondary_init();
    } else {
        pipeline_impl_->pipeline_init(params);
        pipeline_impl_->program_info_dump(asic_cfg->pgm_info_dir);
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
impl_base::post_init (qdx_init_params_s *params)
{
    (void)params;
    return sdk::SDK_RET_OK;
}

void
impl_base::destroy (void)
{
    // Torn down in the reverse of the order in which init made them.
    pipeline_impl_base::destroy(pipeline_impl_);
    asic_impl_base::destroy(asic_impl_);
}

impl_base *
impl_base::factory (impl_obj_id_e obj_id, void *spec)
{
    // Interfaces are the only kind with an object here. Null therefore has two meanings: another
    // kind, or an interface for which no block was available. The spec must really be a
    // qdx_if_spec_s, as the cast checks nothing.
    return obj_id == IMPL_OBJ_ID_IF ? if_impl::factory(static_cast<qdx_if_spec_s *>(spec))
                                    : nullptr;
}

impl_base *
impl_base::build (impl_obj_id_e obj_id, void *key, api::api_base *api_obj)
{
    (void)obj_id;
    (void)key;
    (void)api_obj;
    // No kind can be rebuilt from its key.
    return nullptr;
}

sdk::sdk_ret_t
impl_base::free (impl_obj_id_e obj_id, impl_base *impl)
{
    // The core gives back every interface object that the factory made.
    return obj_id == IMPL_OBJ_ID_IF ? if_impl::free(static_cast<if_impl *>(impl))
                                    : sdk::SDK_RET_INVALID_OP;
}

// Does nothing for any kind: the object keeps its block and its ids until it is released and
// freed.
void
impl_base::soft_delete (impl_obj_id_e obj_id, impl_base *impl)
{
    (void)obj_id;
    (void)impl;
}

void
impl_base::destroy (impl_obj_id_e obj_id, impl_base *impl)
{
    // Ends in the same if_impl::destroy as free does, but ignores other kinds silently where free
    // answers INVALID_OP.
    if (obj_id == IMPL_OBJ_ID_IF) {
        if_impl::destroy(static_cast<if_impl *>(impl));
    }
}

impl_base::~impl_base() = default;

impl_base *
impl_base::clone (void)
{
    // Null says that the kind cannot be cloned. The override in if_impl also returns null when it
    // gets no block, so a caller has to handle null in either case.
    return nullptr;
}

// Every operation below is one that the object's kind does not support.
sdk::sdk_ret_t
impl_base::backup (void *, api::upg_obj_info_s *)
{
    // Interfaces do not override this, nor restore, restore_resources, populate_msg or
    // reset_stats, so those calls are refused for them as well.
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::restore (void *, api::upg_obj_info_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::reserve_resources (api::api_base *, api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::nuke_resources (api::api_base *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::release_resources (api::api_base *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::restore_resources (void *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::populate_msg (qdx_msg_s *, api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::program_hw (api::api_base *, api::api_obj_ctxt_s *)
{
    // The answer is an error, not a no-op. A kind with nothing to do at some stage has to override
    // that stage and return OK, as if_impl does.
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::reprogram_hw (api::api_base *, unsigned long, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::cleanup_hw (api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::update_hw (api::api_base *, api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::activate_hw (api::api_base *, api::api_base *, unsigned long, api_op_e,
                        api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::reactivate_hw (api::api_base *, unsigned long, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::read_hw (api::api_base *, void *, void *)
{
    // The untyped pointers take their meaning from the override: if_impl ignores the key and fills
    // a qdx_if_info_s.
    return sdk::SDK_RET_INVALID_OP;
}

sdk::sdk_ret_t
impl_base::reset_stats (api::api_base *, api_reset_stats_req_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

}    // namespace api::impl

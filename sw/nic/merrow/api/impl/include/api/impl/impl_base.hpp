// The base of every implementation object, and the layer's entry points
// that the pipeline API core calls: start-up, teardown and the factory of
// the objects by kind. Every default operation answers "not supported".
#pragma once

#include "api/impl/impl_types.hpp"
#include "api/obj_base.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/sdk_ret.hpp"

// For functions below the implementation layer that call its objects: the
// layer's type information is not loaded there (a library's test loads the
// library without the layer), so those calls' dynamic types go unchecked.
#define IMPL_LAYER_CALLS __attribute__((no_sanitize("vptr")))

namespace api::impl {

class asic_impl_base;
class pipeline_impl_base;

class impl_base : public api::obj_base {
public:
    impl_base() = default;
    virtual ~impl_base();

    // Builds the ASIC and pipeline objects and brings the pipeline up in
    // the process's role; a step that fails stops start-up.
    static sdk::sdk_ret_t init(qdx_init_params_s *params, sdk::asic::asic_cfg_s *asic_cfg);
    static sdk::sdk_ret_t post_init(qdx_init_params_s *params);
    // Tears the pipeline down; the two objects' pointers keep their values.
    static void destroy(void);

    static impl_base *factory(impl_obj_id_e obj_id, void *spec);
    static impl_base *build(impl_obj_id_e obj_id, void *key, api::api_base *api_obj);
    static sdk::sdk_ret_t free(impl_obj_id_e obj_id, impl_base *impl);
    static void soft_delete(impl_obj_id_e obj_id, impl_base *impl);
    static void destroy(impl_obj_id_e obj_id, impl_base *impl);

    virtual impl_base *clone(void);
    virtual sdk::sdk_ret_t backup(void *info, api::upg_obj_info_s *upg_info);
    virtual sdk::sdk_ret_t restore(void *info, api::upg_obj_info_s *upg_info);
    virtual sdk::sdk_ret_t reserve_resources(api::api_base *orig_obj, api::api_base *curr_obj,
                                             api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t nuke_resources(api::api_base *api_obj);
    virtual sdk::sdk_ret_t release_resources(api::api_base *api_obj);
    virtual sdk::sdk_ret_t restore_resources(void *info);
    virtual sdk::sdk_ret_t populate_msg(qdx_msg_s *msg, api::api_base *api_obj,
                                        api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t program_hw(api::api_base *api_obj, api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t reprogram_hw(api::api_base *api_obj, unsigned long epoch,
                                        api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t cleanup_hw(api::api_base *api_obj, api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t update_hw(api::api_base *orig_obj, api::api_base *curr_obj,
                                     api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t activate_hw(api::api_base *api_obj, api::api_base *orig_obj,
                                       unsigned long epoch, api_op_e api_op,
                                       api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t reactivate_hw(api::api_base *api_obj, unsigned long epoch,
                                         api::api_obj_ctxt_s *obj_ctxt);
    virtual sdk::sdk_ret_t read_hw(api::api_base *api_obj, void *key, void *info);
    virtual sdk::sdk_ret_t reset_stats(api::api_base *api_obj, api_reset_stats_req_s *req);

    // Set by init and kept after destroy: the application's monitor and
    // service-down handling read them.
    static asic_impl_base *asic_impl_;
    static pipeline_impl_base *pipeline_impl_;
};

}    // namespace api::impl

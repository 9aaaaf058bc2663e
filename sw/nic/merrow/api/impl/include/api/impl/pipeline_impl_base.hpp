// The pipeline's implementation object as the pipeline API core sees it:
// the configuration of the chip record, bring-up in either role, the
// upgrade steps and the pipeline-wide operations. The defaults answer
// "generic error" for what a pipeline must provide and do nothing for what
// it may leave out.
#pragma once

#include <cstdint>
#include <string>

#include "api/impl/impl_types.hpp"
#include "api/obj_base.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/sdk_ret.hpp"

namespace api::impl {

// What the pipeline object is created with.
struct pipeline_cfg_s {
    std::string name;
};

class pipeline_impl_base : public api::obj_base {
public:
    using table_stats_cb_t = void (*)(qdx_table_stats_s *stats, void *ctxt);
    using slab_walk_cb_t = bool (*)(void *slab, void *ctxt);

    // The pipeline that cfg names, with its name; null when it cannot be
    // built.
    static pipeline_impl_base *factory(pipeline_cfg_s *cfg);
    static void destroy(pipeline_impl_base *impl);

    virtual ~pipeline_impl_base();

    virtual sdk::sdk_ret_t program_config_init(qdx_init_params_s *params,
                                               sdk::asic::asic_cfg_s *asic_cfg);
    virtual sdk::sdk_ret_t asm_config_init(qdx_init_params_s *params,
                                           sdk::asic::asic_cfg_s *asic_cfg);
    virtual sdk::sdk_ret_t ring_config_init(sdk::asic::asic_cfg_s *asic_cfg);
    virtual sdk::sdk_ret_t pipeline_pre_init(qdx_init_params_s *params);
    virtual sdk::sdk_ret_t pipeline_init(qdx_init_params_s *params);
    virtual sdk::sdk_ret_t api_init(void);
    virtual sdk::sdk_ret_t pipeline_secondary_init(void);
    // Writes the program information into path + "/gen"; start-up stops
    // when it cannot.
    virtual sdk::sdk_ret_t program_info_dump(std::string path);
    virtual sdk::sdk_ret_t pipeline_upgrade_graceful_init(qdx_init_params_s *params);
    virtual sdk::sdk_ret_t pipeline_upgrade_hitless_init(qdx_init_params_s *params);
    virtual sdk::sdk_ret_t pipeline_upgrade_stateful_init(qdx_init_params_s *params);
    virtual sdk::sdk_ret_t upgrade_config_save(void);
    virtual sdk::sdk_ret_t upgrade_switchover(void);
    virtual sdk::sdk_ret_t quiesce_new_sessions(bool quiesce);
    virtual sdk::sdk_ret_t transaction_begin(void);
    virtual sdk::sdk_ret_t transaction_end(bool aborted);
    virtual sdk::sdk_ret_t table_stats(table_stats_cb_t cb, void *ctxt);
    virtual sdk::sdk_ret_t handle_cmd(cmd_ctxt_s *ctxt);
    virtual sdk::sdk_ret_t impl_state_slab_walk(slab_walk_cb_t walk_cb, void *ctxt);
    virtual sdk::sdk_ret_t memory_layout_init(sdk::types::asic_mem_layout_t_ *layout,
                                              sdk::asic::asic_cfg_s *asic_cfg);

    const std::string &name(void) const { return name_; }

protected:
    pipeline_impl_base() = default;

private:
    std::string name_;    // the configuration's, set by the factory
};

}    // namespace api::impl

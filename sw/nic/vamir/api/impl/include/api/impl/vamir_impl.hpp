// The Vamir pipeline's implementation object: the programs and MPU program
// sets of the chip's configuration record, bring-up in the primary and the
// secondary role, the P4+ stage-0 tables and the static table entries.
#pragma once

#include <cstdint>
#include <string>

#include "api/impl/pipeline_impl.hpp"
#include "sdk/platform.hpp"

namespace sdk::p4 {
struct p4_param_info_t;
}

namespace api::impl {

class vamir_impl : public pipeline_impl {
public:
    // Null when the object cannot be initialised.
    static vamir_impl *factory(pipeline_cfg_s *cfg);
    // Removes the static entries that are tracked, destroys the
    // implementation state and forgets the table maps; the object stays.
    static void destroy(vamir_impl *impl);

    // The symbols of the four program sets: each the start of a region.
    static uint32_t p4_symbols_init_(sdk::p4::p4_param_info_t **symbols,
                                     sdk::platform::platform_type_t platform);
    static uint32_t rxdma_symbols_init_(sdk::p4::p4_param_info_t **symbols,
                                        sdk::platform::platform_type_t platform);
    static uint32_t txdma_symbols_init_(sdk::p4::p4_param_info_t **symbols,
                                        sdk::platform::platform_type_t platform);
    static uint32_t sxdma_symbols_init_(sdk::p4::p4_param_info_t **symbols,
                                        sdk::platform::platform_type_t platform);

    sdk::sdk_ret_t program_config_init(qdx_init_params_s *params,
                                       sdk::asic::asic_cfg_s *asic_cfg) override;
    sdk::sdk_ret_t asm_config_init(qdx_init_params_s *params,
                                   sdk::asic::asic_cfg_s *asic_cfg) override;
    sdk::sdk_ret_t ring_config_init(sdk::asic::asic_cfg_s *asic_cfg) override;
    sdk::sdk_ret_t pipeline_init(qdx_init_params_s *params) override;
    sdk::sdk_ret_t pipeline_secondary_init(void) override;
    sdk::sdk_ret_t pipeline_upgrade_stateful_init(qdx_init_params_s *params) override;
    sdk::sdk_ret_t transaction_begin(void) override;
    sdk::sdk_ret_t transaction_end(bool aborted) override;
    sdk::sdk_ret_t table_stats(table_stats_cb_t cb, void *ctxt) override;
    sdk::sdk_ret_t handle_cmd(cmd_ctxt_s *ctxt) override;
    sdk::sdk_ret_t tx_cos(const std::string &qos_group, uint8_t *cos) override;

private:
    vamir_impl() = default;
    ~vamir_impl() override;

    sdk::sdk_ret_t init_(pipeline_cfg_s *cfg);
    sdk::sdk_ret_t p4plus_table_init_(void);
    // The static entries: the flow-key classification, the checksum
    // selection and the P4+ applications.
    sdk::sdk_ret_t table_init_(void);
    sdk::sdk_ret_t flow_key_native_init_(void);
    sdk::sdk_ret_t flow_key_tunneled_init_(void);
    sdk::sdk_ret_t checksum_init_(void);
    sdk::sdk_ret_t p4plus_app_init_(void);
    // Removes the flow-key entries by the handles the state keeps; nothing
    // without a state.
    static void flow_key_entries_remove_(void);

    pipeline_cfg_s pipeline_cfg_;
};

}    // namespace api::impl

// The pipeline operations beyond bring-up, with their defaults: statistics
// and session walks, the service LIF, the configuration backup and the
// pipeline health check, drop-statistics timer and ASIC state backup that
// the pipeline API core calls after start-up.
#pragma once

#include <cstdint>
#include <string>

#include "api/impl/pipeline_impl_base.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/upgrade_mode.hpp"

namespace api::impl {

class pipeline_impl : public pipeline_impl_base {
public:
    using stats_cb_t = void (*)(void *stats, void *ctxt);
    using walk_cb_t = void (*)(void *entry, void *ctxt);

    ~pipeline_impl() override;

    virtual sdk::sdk_ret_t pipeline_health_check_cb(void);
    virtual sdk::sdk_ret_t session_stats(stats_cb_t cb, uint32_t lowidx, uint32_t highidx,
                                         void *ctxt);
    virtual sdk::sdk_ret_t meter_stats(stats_cb_t cb, uint32_t lowidx, uint32_t highidx,
                                       void *ctxt);
    virtual sdk::sdk_ret_t session(walk_cb_t cb, void *ctxt);
    // Walks the IPv4 and IPv6 flow entries.
    virtual sdk::sdk_ret_t flow(walk_cb_t cb, void *ctxt);
    virtual sdk::sdk_ret_t session_clear(uint32_t idx);
    virtual sdk::sdk_ret_t session_stats_enable(void);
    virtual sdk::sdk_ret_t session_stats_disable(void);
    virtual sdk::sdk_ret_t lif_stats_enable(void);
    virtual sdk::sdk_ret_t lif_stats_disable(void);
    virtual sdk::sdk_ret_t service_lif_enable(void);
    virtual sdk::sdk_ret_t service_lif_disable(void);
    virtual sdk::sdk_ret_t nacl_create(qdx_nacl_spec_s *spec);
    virtual sdk::sdk_ret_t nacl_delete(uint32_t id);
    virtual sdk::sdk_ret_t backup_config(api::upg_obj_info_s *info, const char *name);
    virtual sdk::sdk_ret_t restore_config(api::upg_obj_info_s *info);
    virtual sdk::sdk_ret_t handle_zhc_svc_down(const std::string &svc);
    virtual sdk::sdk_ret_t tx_cos(const std::string &qos_group, uint8_t *cos);
    virtual sdk::sdk_ret_t publish_drop_stats(void);
    virtual void subscribe_to_events(void);

    // The health of the pipelines whose bit (n for pipeline n) is set:
    // false when one stalls with a stage in xoff for several checks. Not
    // for two threads at once.
    static bool is_pipeline_healthy(uint8_t pipe_mask);
    // The periodic timer that publishes the drop statistics.
    sdk::sdk_ret_t drop_stats_periodic_timer_start(void);
    static void drop_stats_timer_cb_(void *timer, uint32_t timer_id, void *ctxt);
    // The chip state that outlives a restart, into and out of the API
    // core's state store.
    static sdk::sdk_ret_t backup_asic_config(void);
    static sdk::sdk_ret_t restore_asic_config(sdk::platform::sysinit_mode_t mode);

    // The readings of the last and the check before, by pipeline.
    static sdk::asic::pd::asic_pipeline_status_s
        curr_pipeline_status_[sdk::asic::pd::ASICPD_NUM_PIPELINES];
    static sdk::asic::pd::asic_pipeline_status_s
        prev_pipeline_status_[sdk::asic::pd::ASICPD_NUM_PIPELINES];

protected:
    pipeline_impl() = default;
};

}    // namespace api::impl

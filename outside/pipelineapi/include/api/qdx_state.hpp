// The API core's process-wide state: what the pipeline was started with and
// what the implementation layer reads back from the core. It is the agent
// skeleton's state too: the environment, the platform mode of the
// pipeline's configuration file, the board catalog, the card's MAC address,
// the core masks and the timers.
#pragma once

#include <cstdint>
#include <string>

#include "api/if_state.hpp"
#include "api/lif_state.hpp"
#include "qdx/qdx_state_base.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"

namespace api {

class qdx_state : public core::qdx_state_base {
public:
    static constexpr uint32_t SYS_MAC_BYTES = SYS_MAC_LEN;
    // The pipeline's configuration file when the start names none.
    static constexpr char DEFAULT_CFG_FILE[] = "hal_hw.json";

    // The platform the chip runs on.
    static sdk::platform::platform_type_t platform_type_;

    qdx_state() = default;
    ~qdx_state() override;
    qdx_state(const qdx_state &) = delete;
    qdx_state &operator=(const qdx_state &) = delete;

    // Takes the configuration directory, builds the memory partition of
    // the board from the pipeline's partition file, then reads what the
    // skeleton's state holds from cfg_file (the board catalog, the card's
    // MAC address, ...); creates the LIF statistics table when metrics are
    // configured; ERR when there is no partition.
    sdk::sdk_ret_t init(const std::string &cfg_path, const std::string &pipeline,
                        uint32_t mode, const std::string &cfg_file = DEFAULT_CFG_FILE);

    const std::string &cfg_path(void) const { return cfg_dir_; }
    const std::string &pipeline(void) const { return pipeline_; }
    // For a state that init never reads a configuration into (tests).
    void set_pipeline(const std::string &pipeline) { pipeline_ = pipeline; }
    api::lif_state *lif_db(void) { return &lif_state_; }
    api::if_state *if_db(void) { return &if_state_; }
    sdk::lib::catalog *catalog(void) const { return catalog_; }
    sdk::platform::utils::mpartition *mempartition(void) const { return mpartition_; }
    // The last six bytes of every object key built from an id: the card's
    // MAC address.
    const uint8_t *sys_mac(void) const { return sys_mac_; }
    // The metrics table of the LIFs' statistics; null when metrics are not
    // configured.
    void *lif_metrics(void) const { return lif_metrics_; }
    uint32_t mode(void) const { return mode_; }
    // The host device profiles come by message (event 50), not from a file.
    bool host_profiles_by_msg(void) const { return host_profiles_by_msg_; }
    void set_host_profiles_by_msg(bool by_msg) { host_profiles_by_msg_ = by_msg; }

    // Timer id to timer handle; a handle recorded again replaces the old.
    void timer_set(uint32_t timer_id, void *timer) { timers_[timer_id] = timer; }
    // Null for an id without a timer.
    void *timer(uint32_t timer_id) const;

private:
    std::string cfg_dir_;
    std::string pipeline_;
    api::lif_state lif_state_;
    api::if_state if_state_;
    void *lif_metrics_ = nullptr;
    uint32_t mode_ = 0;
    bool host_profiles_by_msg_ = false;
};

// Null until qdx_init.
extern qdx_state *g_qdx_state;

}    // namespace api

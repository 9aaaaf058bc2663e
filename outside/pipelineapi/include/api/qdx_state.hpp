// The API core's process-wide state: what the pipeline was started with and
// what the implementation layer reads back from the core.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "api/if_state.hpp"
#include "api/lif_state.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class catalog;
}
namespace sdk::platform::utils {
class mpartition;
}

namespace api {

class qdx_state {
public:
    static constexpr uint32_t SYS_MAC_BYTES = 6;

    // The platform the chip runs on.
    static sdk::platform::platform_type_t platform_type_;

    qdx_state() = default;
    ~qdx_state();
    qdx_state(const qdx_state &) = delete;
    qdx_state &operator=(const qdx_state &) = delete;

    // Takes the configuration directory, builds the memory partition of
    // the board from the pipeline's partition file, loads the board catalog
    // and reads the card's MAC address; creates the LIF statistics table
    // when metrics are configured; ERR when there is no partition.
    sdk::sdk_ret_t init(const std::string &cfg_path, const std::string &pipeline,
                        uint32_t mode);

    const std::string &cfg_path(void) const { return cfg_path_; }
    const std::string &pipeline(void) const { return pipeline_; }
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

    // Timer id to timer handle; a handle recorded again replaces the old.
    void timer_set(uint32_t timer_id, void *timer) { timers_[timer_id] = timer; }
    // Null for an id without a timer.
    void *timer(uint32_t timer_id) const;

private:
    void sys_mac_read(void);

    std::string cfg_path_;
    std::string pipeline_;
    api::lif_state lif_state_;
    api::if_state if_state_;
    sdk::lib::catalog *catalog_ = nullptr;
    sdk::platform::utils::mpartition *mpartition_ = nullptr;
    std::map<uint32_t, void *> timers_;
    uint8_t sys_mac_[SYS_MAC_BYTES] = {};
    void *lif_metrics_ = nullptr;
    uint32_t mode_ = 0;
};

// Null until qdx_init.
extern qdx_state *g_qdx_state;

}    // namespace api

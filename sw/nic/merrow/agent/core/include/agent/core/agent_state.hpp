// The agent's own state: its configuration store, its event manager, and
// the start-up mode and domain it was started in. One per process, made by init at the
// agent's start and reached through state().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "agent/core/cfg_db.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

namespace sdk::lib {
class eventmgr;
}

namespace core {

class agent_state {
public:
    // The buffer a policy is read into.
    static constexpr size_t POLICY_BUF_SIZE = 30u << 20;
    // The events the agent's clients may listen to are numbered below.
    static constexpr uint32_t MAX_EVENTS = 13;
    // The LLDP status readers work only while the gate holds this value.
    static constexpr uint32_t LLDP_GATE_OPEN = 3;

    // Makes the state: OOM when the configuration store or the event
    // manager cannot be made (the state, partly built, stays in place, and
    // without a manager the store is released); a state that cannot be
    // allocated at all ends the process.
    static sdk::sdk_ret_t init(void);
    // Null until init.
    static agent_state *state(void);
    // A new buffer of POLICY_BUF_SIZE bytes for the caller to free with
    // delete[], or null.
    static uint8_t *alloc_policy_buf(void);

    cfg_db *cfg_db_ = nullptr;
    sdk::platform::sysinit_mode_t upg_init_mode_ = sdk::platform::SYSINIT_MODE_DEFAULT;
    sdk::platform::sysinit_dom_t upg_init_domain_ = sdk::platform::SYSINIT_DOMAIN_A;
    sdk::lib::eventmgr *evmgr_ = nullptr;
    // Set by the agent's service libraries (the service thread opens it)
    // and read by the LLDP queries on any thread; 0 at creation.
    std::atomic<uint32_t> lldp_gate_ = 0;
};

extern agent_state *g_state;

}    // namespace core

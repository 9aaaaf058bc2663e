/*
 * Builds the agent's single state and hands it out. init sets g_state before it fills in the
 * store, the event manager and the upgrade values, so after a failed init state() can return a
 * partly built object.
 */
#include "agent/core/agent_state.hpp"

#include <new>

#include "sdk/assert.hpp"
#include "sdk/lib/eventmgr/eventmgr.hpp"

namespace core {

agent_state *g_state = nullptr;

sdk::sdk_ret_t
agent_state::init (void)
{
    // A state of an earlier init is kept when a new one cannot be had.
    if (agent_state *fresh = new (std::nothrow) agent_state()) {
        g_state = fresh;
    }
    SDK_ASSERT(g_state != NULL);
    g_state->cfg_db_ = cfg_db::factory();
    if (g_state->cfg_db_ == nullptr) {
        SDK_TRACE_ERR("ASSERT FAILURE(g_state->cfg_db_)");
        return sdk::SDK_RET_OOM;
    }
    g_state->evmgr_ = sdk::lib::eventmgr::factory(MAX_EVENTS);
    if (g_state->evmgr_ == nullptr) {
        SDK_TRACE_ERR("ASSERT FAILURE(g_state->evmgr_)");
        // Clearing the pointer as well keeps the surviving state from referring to a freed store.
        cfg_db::destroy(g_state->cfg_db_);
        g_state->cfg_db_ = nullptr;
        return sdk::SDK_RET_OOM;
    }
    // Read last, so a failed init leaves both values as they were.
    g_state->upg_init_mode_ = sdk::upg::init_mode();
    g_state->upg_init_domain_ = sdk::upg::init_domain();
    return sdk::SDK_RET_OK;
}

agent_state *
agent_state::state (void)
{
    return g_state;
}

uint8_t *
agent_state::alloc_policy_buf (void)
{
    return new (std::nothrow) uint8_t[POLICY_BUF_SIZE];
}

}    // namespace core

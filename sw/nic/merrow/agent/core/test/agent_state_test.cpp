/*
 * Tests how the agent's state is built, what is left when building it fails, and the size of the
 * policy buffer. The state is a process-wide global and the start-up mode and domain come from an
 * environment variable and a file, so the fixture clears these around the cases to keep them
 * independent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "agent/core/agent_state.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/eventmgr/eventmgr.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

class AgentStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(sdk::card_path("/"));
        // A mode inherited from the calling shell would otherwise reach init.
        unsetenv("QDX_UPG_INIT_MODE");
    }
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        callrecord::reset();
        remove(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE).c_str());
        // The agent keeps its state for the life of the process; each case
        // here makes its own.
        if (core::g_state) {
            // The store and the event manager are released through the state's pointers, so this
            // must come before the state is deleted.
            core::cfg_db::destroy(core::g_state->cfg_db_);
            sdk::lib::eventmgr::destroy(core::g_state->evmgr_);
            delete core::g_state;
            core::g_state = nullptr;
        }
    }
};

TEST_F(AgentStateTest, InitMakesTheStateWithTheStartUpModeAndDomain)
{
    setenv("QDX_UPG_INIT_MODE", "2", 1);
    FILE *fp = fopen(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE).c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fputs("dom_b\n", fp);
    fclose(fp);

    ASSERT_EQ(core::agent_state::init(), sdk::SDK_RET_OK);
    core::agent_state *state = core::agent_state::state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state, core::g_state);
    EXPECT_NE(state->cfg_db_, nullptr);
    ASSERT_NE(state->evmgr_, nullptr);
    // Event ids 12 and 13 lie on either side of the manager's upper limit.
    EXPECT_TRUE(state->evmgr_->is_event_valid(12));
    EXPECT_FALSE(state->evmgr_->is_event_valid(13));
    EXPECT_EQ(state->upg_init_mode_, sdk::platform::SYSINIT_MODE_HITLESS);
    EXPECT_EQ(state->upg_init_domain_, sdk::platform::SYSINIT_DOMAIN_B);
    EXPECT_EQ(state->lldp_gate_.load(), 0u);
}

TEST_F(AgentStateTest, NoEventManagerReleasesTheStoreAndFails)
{
    sdk::test::trace_capture trace;
    callrecord::fail_next("eventmgr::factory", 0);
    EXPECT_EQ(core::agent_state::init(), sdk::SDK_RET_OOM);
    EXPECT_TRUE(trace.logged("ASSERT FAILURE(g_state->evmgr_)"));
    // The partly built state stays in place, without its store.
    ASSERT_NE(core::g_state, nullptr);
    // Null here also keeps TearDown from destroying the store a second time.
    EXPECT_EQ(core::g_state->cfg_db_, nullptr);
    EXPECT_EQ(core::g_state->evmgr_, nullptr);
}

TEST_F(AgentStateTest, PolicyBufferIsThirtyMebibytesOfTheCallers)
{
    // The caller owns the buffer; the unique_ptr releases it with delete[].
    std::unique_ptr<uint8_t[]> buf(core::agent_state::alloc_policy_buf());
    ASSERT_NE(buf, nullptr);
    // All of it is the caller's to write.
    buf[core::agent_state::POLICY_BUF_SIZE - 1] = 1;
    // 30 * 1024 * 1024 = 31457280.
    EXPECT_EQ(core::agent_state::POLICY_BUF_SIZE, 31457280u);
}

}    // namespace

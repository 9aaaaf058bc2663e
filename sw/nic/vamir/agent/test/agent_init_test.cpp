// The agent's start: its state first, and a server thread that cannot be
// made ends the process after its two lines.
#include <gtest/gtest.h>

#include <string>

#include "agent/core/agent_state.hpp"
#include "agent/svc/agent_init.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

// An empty record of event_thread::factory is what proves the order: a start that made its threads
// first and then failed would return the same error.
TEST(AgentInitTest, StateFailureIsReturnedBeforeAnyThread)
{
    callrecord::log_start();
    callrecord::fail_next("eventmgr::factory", 0);
    EXPECT_EQ(qdx_agent_init(), sdk::SDK_RET_OOM);
    EXPECT_TRUE(callrecord::calls("event_thread::factory").empty());
    callrecord::reset();
}

TEST(AgentInitDeathTest, ThreadThatCannotBeMadeEndsTheProcess)
{
    // Each pattern must match the printed text letter for letter, spelling included; (.|\n)* lets
    // other output stand between its two lines.
    const struct {
        sdk::sdk_ret_t (*spawn)(void);
        const char *lines;
    } cases[] = {
        {spawn_svc_server_thread,
         "ASSERT FAILURE\\(\\(g_svc_server_thread != NULL\\)\\)(.|\n)*"
         "Service server thread create failure"},
        {spawn_grpc_reg_thread,
         "ASSERT FAILURE\\(\\(g_grpc_reg_thread != NULL\\)\\)(.|\n)*"
         "Grpc registrition thread create failure"},
        {spawn_ipc_server_thread,
         "ASSERT FAILURE\\(\\(g_ipc_server_thread != NULL\\)\\)(.|\n)*"
         "IPC server thread create failure"},
    };
    for (const auto &c : cases) {
        // The statement runs in a child process, so neither the planted failure nor the end of the
        // process reaches this one, and the next case starts without them.
        EXPECT_DEATH(
            {
                sdk::test::trace_capture echo(true);
                callrecord::fail_next("event_thread::factory", 1);
                c.spawn();
            },
            c.lines);
    }
}

}    // namespace

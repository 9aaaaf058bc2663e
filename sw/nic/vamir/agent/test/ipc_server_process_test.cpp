// The ipc thread's requests asked from another process: the agent's side
// runs in a child with one interface in its store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "agent/svc/agent_init.hpp"
#include "if_store_fixture.hpp"
#include "ipc_client.hpp"
#include "sdk/test/support.hpp"

namespace {

// The fixture forks before the test body runs: the child holds the interface store and the ipc
// thread, and the parent holds only a client. The test reads the interface, sets it down and reads
// it again, so each answer has to cross the process boundary.
constexpr uint32_t IFINDEX = 0x11010000;

class IpcServerProcessTest : public agent_test::IfStoreTest {
protected:
    void SetUp() override
    {
        // Set before the fork, so that parent and child inherit the same run directory.
        setenv("ZOVIPC_RUN_DIR", run_dir_.path().c_str(), 1);
        // Forked before this process has any thread of its own.
        agent_pid_ = fork();
        if (agent_pid_ == 0) {
            // Only the child runs the base set-up, so the parent has no store to look into.
            agent_test::IfStoreTest::SetUp();
            add_uplink(IFINDEX);
            spawn_ipc_server_thread();
            // The child must never return into gtest, or it would run the test body too; pause()
            // returns after a handled signal, hence the loop.
            for (;;) {
                pause();
            }
        }
        ASSERT_GT(agent_pid_, 0);
        client_.emplace();
    }
    void TearDown() override
    {
        client_.reset();
        kill(agent_pid_, SIGKILL);
        waitpid(agent_pid_, nullptr, 0);
    }

    sdk::test::temp_dir run_dir_{"agent-ipc-proc"};
    pid_t agent_pid_ = -1;
    std::optional<agent_test::ipc_client> client_;
};

TEST_F(IpcServerProcessTest, ReadAndUpdateAreAnsweredAcrossProcesses)
{
    const uint32_t ifindex = IFINDEX;
    auto reply = client_->request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1478u);
    uint32_t status;
    memcpy(&status, reply->data(), sizeof(status));
    EXPECT_EQ(status, sdk::SDK_RET_OK);
    qdx_if_info_s info;
    memcpy(&info, reply->data() + 4, sizeof(info));
    EXPECT_EQ(info.status.ifindex, IFINDEX);
    EXPECT_EQ(info.spec.admin_state, QDX_IF_STATE_UP);

    qdx_if_spec_s down = info.spec;
    down.admin_state = QDX_IF_STATE_DOWN;
    reply = client_->request(core::MSG_ID_PORT_UPDATE, &down, sizeof(down));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 4u);
    memcpy(&status, reply->data(), sizeof(status));
    EXPECT_EQ(status, sdk::SDK_RET_OK);

    // The store lives in the child, so a second read is the only way to see that the update took
    // hold.
    reply = client_->request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(reply);
    memcpy(&info, reply->data() + 4, sizeof(info));
    EXPECT_EQ(info.spec.admin_state, QDX_IF_STATE_DOWN);
}

}    // namespace

// The agent process on the simulated card, asked by another process: its
// seven gRPC services on the loopback port and its IPC requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cardsim/card.hpp"
#include "grpc_probe.hpp"
#include "interface.grpc.pb.h"
#include "ipc_client.hpp"
#include "lif.grpc.pb.h"
#include "own_network.hpp"
#include "port.grpc.pb.h"
#include "sdk/test/support.hpp"
#include "sdk/test/sim_conf.hpp"

namespace {

// Each start() forks and executes a whole agent, and stop() ends it and checks its exit status.
// The directories belong to the fixture, so two starts in one test share them, and start() clears
// what the earlier run left there.
class AgentRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!agent_test::own_network::usable()) {
            GTEST_SKIP() << "a network namespace of its own needs root";
        }
        // Set in the test process itself: the agent inherits it through fork and execl, and code
        // of the test that reads the variable finds the same directory.
        setenv("ZOVIPC_RUN_DIR", run_dir_.path().c_str(), 1);
    }

    // The agent at that trace level, once its gRPC server takes calls.
    void start(const char *trace_level)
    {
        // A second start in the same test gets a fresh copy of the configuration, not one that the
        // earlier agent may have changed.
        std::filesystem::remove_all(conf_.path());
        sdk::test::copy_conf_for_simulation(CONF_DIR, conf_.path());
        // Without this, a line logged by the earlier agent could be found in the log of the next
        // one.
        std::filesystem::remove(logs_.path() + "/qdx-vamir-agent.log");
        std::string err;
        ASSERT_NE(cardsim::card::instance(), nullptr);
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        // From here to execl only the child's environment and descriptors change; the test process
        // keeps its own.
        if (pid_ == 0) {
            setenv("CONFIG_PATH", conf_.path().c_str(), 1);
            setenv("LOG_DIR", logs_.path().c_str(), 1);
            setenv("PERSISTENT_LOG_DIR", logs_.path().c_str(), 1);
            setenv("AGENT_TRACE_LEVEL", trace_level, 1);
            // Both output streams go to one file, emptied at each start, which the assertions
            // print when the agent fails them.
            FILE *out = fopen(out_.c_str(), "w");
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
            execl(PIPELINEAPP, PIPELINEAPP, "-c", "hal_hw.json", "-m", "qemu_mode", nullptr);
            // Reached only when execl fails. _exit leaves without running the exit handlers copied
            // from the test process, and the status 127 makes stop() fail.
            _exit(127);
        }
        // Creating the channel does not connect it; WaitForConnected below starts that and keeps
        // trying until the agent listens or the time is up.
        channel_ = grpc::CreateChannel("127.0.0.1:11357", grpc::InsecureChannelCredentials());
        // Under the sanitizers the bring-up takes a while, under
        // ThreadSanitizer on a busy machine over a minute.
        ASSERT_TRUE(channel_->WaitForConnected(std::chrono::system_clock::now() +
                                               std::chrono::seconds(180)))
            << sdk::test::file_contents(out_);
    }
    // Stops it on SIGTERM, as its supervisor would.
    void stop(void)
    {
        // The agent has to handle the signal and exit with 0 by itself: a process that the signal
        // kills fails WIFEXITED.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // The process has been reaped, so its number may be given to another one; -1 also keeps
        // TearDown from stopping it twice.
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << sdk::test::file_contents(out_);
    }

    // Runs after a failed assertion too, so that an agent still running is stopped before the
    // fixture's directories go.
    void TearDown() override
    {
        if (pid_ > 0) {
            stop();
        }
    }

    sdk::test::temp_dir conf_{"agent-run-conf"};
    sdk::test::temp_dir logs_{"agent-run-logs"};
    sdk::test::temp_dir run_dir_{"agent-run-ipc"};
    // Built from logs_, which therefore has to be declared before it: members are initialised in
    // the order of their declaration.
    std::string out_ = logs_.path() + "/output";
    pid_t pid_ = -1;
    std::shared_ptr<grpc::Channel> channel_;
};

TEST_F(AgentRunTest, ServesGrpcAndIpcToOtherProcesses)
{
    start("4");
    // Eight methods for seven services, as IfSvc is asked for two of its own.
    const char *services[] = {
        "/qdx.PortSvc/PortGet",          "/qdx.DebugSvc/TraceLevelGet",
        "/qdx.IfSvc/InterfaceGet",       "/qdx.IfSvc/LifGet",
        "/qdx.SystemSvc/SystemGet",
        "/qdx.PipelineSvc/QuiesceStart", "/qdx.QdxTblSvc/lif_mappingGet",
        "/qdx.LifClassicSvc/LifClassicGet",
    };
    for (const char *method : services) {
        EXPECT_TRUE(agent_test::carries(channel_.get(), method)) << method;
    }
    // The system's ports and LIFs, as many as it holds.
    qdx::PortGetResponse ports;
    grpc::ClientContext port_ctx;
    ASSERT_TRUE(qdx::PortSvc::NewStub(channel_)->PortGet(&port_ctx, {}, &ports).ok());
    EXPECT_EQ(ports.apistatus(), types::API_STATUS_OK);
    // An uplink per port, each carrying a port that PortGet answers for.
    qdx::InterfaceGetResponse ifs;
    grpc::ClientContext if_ctx;
    ASSERT_TRUE(qdx::IfSvc::NewStub(channel_)->InterfaceGet(&if_ctx, {}, &ifs).ok());
    EXPECT_EQ(ifs.apistatus(), types::API_STATUS_OK);
    // Collects the port Id of each interface that is an uplink and skips the others; the list then
    // serves as the request of the second PortGet.
    qdx::PortGetRequest uplink_ports;
    for (const qdx::Interface &intf : ifs.response()) {
        if (intf.spec().has_uplinkspec()) {
            uplink_ports.add_id(intf.spec().uplinkspec().portid());
        }
    }
    // An empty list would turn the next request into one for every port, and the check of the
    // uplinks' ports would show nothing.
    EXPECT_GT(uplink_ports.id_size(), 0);
    EXPECT_EQ(uplink_ports.id_size(), ports.response_size());
    qdx::PortGetResponse carried;
    grpc::ClientContext carried_ctx;
    ASSERT_TRUE(
        qdx::PortSvc::NewStub(channel_)->PortGet(&carried_ctx, uplink_ports, &carried).ok());
    EXPECT_EQ(carried.apistatus(), types::API_STATUS_OK);
    EXPECT_EQ(carried.response_size(), uplink_ports.id_size());
    qdx::LifClassicGetResponse lifs;
    grpc::ClientContext lif_ctx;
    ASSERT_TRUE(
        qdx::LifClassicSvc::NewStub(channel_)->LifClassicGet(&lif_ctx, {}, &lifs).ok());
    EXPECT_EQ(lifs.apistatus(), types::API_STATUS_OK);

    agent_test::ipc_client client;
    const uint32_t no_such_if = 0x1101ffff;
    auto read = client.request(core::MSG_ID_PORT_READ, &no_such_if, sizeof(no_such_if));
    ASSERT_TRUE(read) << sdk::test::file_contents(out_);
    // A failed read is answered at full length too: 4 bytes of status and 1474 of information.
    ASSERT_EQ(read->size(), 1478u);
    // The status is the reply's first field, so on a little-endian machine byte 0 is its lowest
    // byte, enough to tell small codes apart.
    EXPECT_EQ((*read)[0], sdk::SDK_RET_ENTRY_NOT_FOUND);
    // Three bytes are less than an interface's spec, so the handler answers with the 4-byte status
    // alone, before it looks for an interface.
    const uint8_t short_spec[3] = {};
    auto update = client.request(core::MSG_ID_PORT_UPDATE, short_spec, sizeof(short_spec));
    ASSERT_TRUE(update);
    ASSERT_EQ(update->size(), 4u);
    EXPECT_EQ((*update)[0], sdk::SDK_RET_INVALID_ARG);
}

// The server says where it listens at the info level and above only.
TEST_F(AgentRunTest, ListeningLineFromTraceLevelInfo)
{
    const struct {
        const char *level;
        bool logged;
    } cases[] = {{"2", false}, {"3", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        start(c.level);
        // The log is read only after the agent has exited, when it writes nothing more to it.
        stop();
        std::string log = sdk::test::file_contents(logs_.path() + "/qdx-vamir-agent.log");
        // start() returned after a connection was made, so at level 2 a missing line means that it
        // was not logged, not that the server was not yet up.
        EXPECT_EQ(log.find("gRPC server listening on ... 127.0.0.1:11357") != std::string::npos,
                  c.logged)
            << log;
    }
}

}    // namespace

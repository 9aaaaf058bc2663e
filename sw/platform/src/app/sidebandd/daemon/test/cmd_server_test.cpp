#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "callrecord/callrecord.hpp"
#include "sidebandd/testnet/cmd_client.hpp"
#include "debug.pb.h"
#include "log_capture.hpp"
#include "sdk/card_root.hpp"
#include "sidebandd/cmd_server.hpp"
#include "sdk/test/other_user.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace sidebandd;

sidebandd::testnet::cmd_reply_s
cmd_request (const std::string &request, int fd)
{
    return sidebandd::testnet::cmd_request(sdk::card_path(CMD_SERVER_SOCK), request, fd);
}

std::string
request_of (ncsi::Command cmd)
{
    ncsi::CommandCtxt req;
    req.set_version(1);
    req.set_cmd(cmd);
    return req.SerializeAsString();
}

std::string
response_of (ncsi::ApiStatus status)
{
    ncsi::CommandResponse resp;
    resp.set_apistatus(status);
    return resp.SerializeAsString();
}

// One server for the whole program, as in the daemon. Its socket lies
// below a card root of the suite's own that another user can reach.
class CmdServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static test::log_capture capture;
        static sdk::test::shared_temp_dir root("cmd_server_root");
        root_reachable_ = root.reachable();
        card_root_.emplace(sdk::CARD_ROOT_ENV, root.path());
        std::string path = sdk::card_path(CMD_SERVER_SOCK);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
        std::ofstream(path) << "left by an earlier run";
        ASSERT_EQ(SpawnNcsiCmdServerThread(), sdk::SDK_RET_OK);
        for (int i = 0; i < 500 && !std::filesystem::is_socket(path); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(std::filesystem::is_socket(path));
    }
    static void TearDownTestSuite()
    {
        card_root_.reset();
    }
    void SetUp() override { callrecord::log_start(); }
    void TearDown() override { callrecord::reset(); }
    static std::vector<callrecord::call_s> engine_calls(void)
    {
        return callrecord::calls("CmdHndler::HandleCliCmd");
    }

    static inline bool root_reachable_ = false;
    static inline std::optional<sdk::test::scoped_env> card_root_;
};

TEST_F(CmdServer, DumpStatsWritesToThePassedDescriptorAndAnswersEmpty)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto r = cmd_request(request_of(ncsi::CMD_DUMP_STATS), fds[1]);
    close(fds[1]);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(r.reply, "");    // API_STATUS_OK encodes to nothing
    ASSERT_EQ(engine_calls().size(), 1u);
    EXPECT_NE(engine_calls()[0].args.find(" cmd 0"), std::string::npos);
    char text[4096] = {};
    ASSERT_GT(read(fds[0], text, sizeof(text) - 1), 0);
    EXPECT_NE(strstr(text, "get_link_status "), nullptr);
    // The daemon closed its copy: the pipe ends here.
    char more;
    EXPECT_EQ(read(fds[0], &more, 1), 0);
    close(fds[0]);
}

TEST_F(CmdServer, FailuresAreReportedAsSuch)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Not a message of the schema: the engine is not asked.
    auto garbage = cmd_request(std::string("\xff\xff\xff", 3), fds[1]);
    EXPECT_EQ(garbage.reply, response_of(ncsi::API_STATUS_ERR));
    EXPECT_TRUE(engine_calls().empty());
    // Without a descriptor the engine cannot write: its failure is told.
    auto no_fd = cmd_request(request_of(ncsi::CMD_DUMP_STATS), -1);
    EXPECT_EQ(no_fd.reply, response_of(ncsi::API_STATUS_ERR));
    ASSERT_EQ(engine_calls().size(), 1u);
    EXPECT_NE(engine_calls()[0].args.find("fd -1"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

// A request that passes several descriptors gets none, and the daemon keeps
// none of them open: the pipe ends once the test closes its own end.
TEST_F(CmdServer, EveryDescriptorOfARequestPassingSeveralIsClosed)
{
    for (size_t count : {2u, 3u}) {
        SCOPED_TRACE(count);
        callrecord::log_start();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        auto r = sidebandd::testnet::cmd_request(sdk::card_path(CMD_SERVER_SOCK),
                                                 request_of(ncsi::CMD_DUMP_STATS),
                                                 std::vector<int>(count, fds[1]));
        close(fds[1]);
        EXPECT_EQ(r.reply, response_of(ncsi::API_STATUS_ERR));
        ASSERT_EQ(engine_calls().size(), 1u);
        EXPECT_NE(engine_calls()[0].args.find("fd -1"), std::string::npos);
        pollfd p = {fds[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), 0);
        close(fds[0]);
    }
}

// The descriptor is the client's: writing the counters into a pipe whose
// reader is gone fails that request, and the daemon serves the next.
TEST_F(CmdServer, APipeNobodyReadsFailsTheRequestAndTheServerLivesOn)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    auto broken = cmd_request(request_of(ncsi::CMD_DUMP_STATS), fds[1]);
    close(fds[1]);
    EXPECT_EQ(broken.reply, response_of(ncsi::API_STATUS_ERR));
    auto next = cmd_request(std::string("\xff\xff\xff", 3), -1);
    EXPECT_TRUE(next.connected);
    EXPECT_EQ(next.reply, response_of(ncsi::API_STATUS_ERR));
}

TEST_F(CmdServer, ConnectionClosedUnsentCallsNothing)
{
    auto r = cmd_request("", -1);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.reply, "");
    EXPECT_TRUE(engine_calls().empty());
}

// The socket is the owner's, and a peer of another user is turned away
// even when the file lets it connect.
TEST_F(CmdServer, OnlyRootAndTheDaemonsUserAreServed)
{
    std::string path = sdk::card_path(CMD_SERVER_SOCK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (geteuid() != 0) {
        GTEST_SKIP() << "playing another user needs root";
    }
    if (!root_reachable_) {
        GTEST_SKIP() << "the other user can enter neither TMPDIR nor /tmp";
    }
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    int status = sdk::test::in_child([] {
        if (!sdk::test::become_other_user()) {
            return 2;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            return 3;
        }
        auto r = cmd_request(request_of(ncsi::CMD_DUMP_STATS), fds[1]);
        return r.connected && r.reply.empty() ? 0 : 1;
    });
    chmod(path.c_str(), 0600);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(engine_calls().empty());
    EXPECT_TRUE(test::log_capture::logged("Refused a command connection of another user"));
}

}    // namespace

// The service socket: where and how it is made, who may use it, and the
// answers to the requests of the agent's request map.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/svc/agent_init.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/other_user.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"
#include "agent/core/agent_state.hpp"
#include "svc/svc_server.hpp"
#include "svc/svc_wire.hpp"
#include "types.pb.h"

namespace {

class SvcServerTest : public ::testing::Test {
protected:
    // The socket's directory must be root's: only root makes one.
    static bool root(void) { return geteuid() == 0; }

    static void SetUpTestSuite()
    {
        if (!root()) {
            return;
        }
        // The socket lies below a card root of the suite's own that another
        // user can reach, so that its refusal is the socket's own.
        static sdk::test::shared_temp_dir card_root("svc_server_root");
        root_reachable_ = card_root.reachable();
        card_root_.emplace(sdk::CARD_ROOT_ENV, card_root.path());
        ASSERT_EQ(core::agent_state::init(), sdk::SDK_RET_OK);
        spawn_svc_server_thread();
        ASSERT_TRUE(sdk::test::eventually([] { return std::filesystem::exists(sock_path()); }));
    }

    void SetUp() override
    {
        if (!root()) {
            GTEST_SKIP() << "the service socket needs root";
        }
    }

    static std::string sock_path(void) { return sdk::card_path(core::SVC_SERVER_SOCK_PATH); }

    static inline bool root_reachable_ = false;
    static inline std::optional<sdk::test::scoped_env> card_root_;

    int connected(void)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, sock_path().c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
        struct timeval timeout = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        return fd;
    }

    // The answer's status, or -1 when the server closed the connection.
    int exchange(int fd, const std::string &bytes)
    {
        std::string out = core::svc_frame(bytes);
        EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        uint32_t len = 0;
        if (recv(fd, &len, sizeof(len), MSG_WAITALL) != sizeof(len)) {
            return -1;
        }
        std::string rsp(len, '\0');
        EXPECT_EQ(recv(fd, rsp.data(), len, MSG_WAITALL), static_cast<ssize_t>(len));
        types::ServiceResponseMessage msg;
        EXPECT_TRUE(msg.ParseFromString(rsp));
        return msg.apistatus();
    }

    static std::string request(const std::string &type, types::ServiceRequestOp op)
    {
        types::ServiceRequestMessage req;
        req.set_configop(op);
        req.mutable_configmsg()->set_type_url("type.googleapis.com/" + type);
        return req.SerializeAsString();
    }
};

TEST_F(SvcServerTest, SocketIs0660InADirectoryOnlyRootChanges)
{
    struct stat st;
    ASSERT_EQ(stat(sock_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    std::string dir = std::filesystem::path(sock_path()).parent_path();
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);

    // Another user reaches the socket but cannot connect.
    if (!root_reachable_) {
        GTEST_SKIP() << "no directory the other user can enter for the card root";
    }
    int rc = sdk::test::in_child([] {
        if (!sdk::test::become_other_user()) {
            return 10;
        }
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, sock_path().c_str(), sizeof(addr.sun_path) - 1);
        return connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0 ? 1
               : errno == EACCES                                                        ? 0
                                                                                        : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(SvcServerTest, TheRunningServiceOpensTheLldpQueries)
{
    EXPECT_EQ(core::agent_state::state()->lldp_gate_.load(), core::agent_state::LLDP_GATE_OPEN);
}

TEST_F(SvcServerTest, RequestsOfTheMapAreKnownOthersRefused)
{
    int fd = connected();
    const struct {
        std::string bytes;
        int status;
    } cases[] = {
        {request("qdx.VPCRequest", types::SERVICE_OP_CREATE),
         types::API_STATUS_OPERATION_NOT_ALLOWED},
        {request("qdx.CommandMessage", types::SERVICE_OP_NONE),
         types::API_STATUS_OPERATION_NOT_ALLOWED},
        {request("qdx.VPCPeerRequest", types::SERVICE_OP_UPDATE), types::API_STATUS_INVALID_ARG},
        {request("qdx.NoSuchRequest", types::SERVICE_OP_READ), types::API_STATUS_INVALID_ARG},
        {std::string("\x0a\xff", 2), types::API_STATUS_INVALID_ARG},
        {"", types::API_STATUS_INVALID_ARG},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exchange(fd, c.bytes), c.status) << c.bytes.size() << " bytes";
    }
    close(fd);
}

// A length above the limit would have the server hold it: the connection
// is closed instead, and the server goes on serving others.
TEST_F(SvcServerTest, OverlongRequestClosesTheConnection)
{
    int fd = connected();
    const uint32_t len = core::SVC_MAX_REQUEST_LEN + 1;
    ASSERT_EQ(write(fd, &len, sizeof(len)), static_cast<ssize_t>(sizeof(len)));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);

    fd = connected();
    EXPECT_EQ(exchange(fd, request("qdx.VPCGetRequest", types::SERVICE_OP_READ)),
              types::API_STATUS_OPERATION_NOT_ALLOWED);
    close(fd);
}

// Whoever may write the directory could put another socket in the
// server's place: the server refuses to serve from there.
TEST(SvcServerDirTest, DirectoryOthersMayWriteIsRefused)
{
    const std::string sock = "/open/svc_sock";
    std::filesystem::create_directories(sdk::card_path("/open"));
    chmod(sdk::card_path("/open").c_str(), 0777);
    sdk::test::trace_capture traces;
    auto *thr = sdk::event_thread::event_thread::factory(
        "svc-open", 60, sdk::lib::THREAD_ROLE_CONTROL, 0, core::svc_server_thread_init,
        nullptr, nullptr, 0, SCHED_OTHER, 1);
    ASSERT_NE(thr, nullptr);
    thr->start(const_cast<char *>(sock.c_str()));
    EXPECT_TRUE(sdk::test::eventually([&] { return traces.logged("no directory of root's"); }));
    EXPECT_FALSE(std::filesystem::exists(sdk::card_path(sock)));
}

// The thread's exit closes the socket and removes it; in a process of its
// own, which has one server as the agent has.
TEST(SvcServerExitTest, ExitRemovesTheSocket)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the service socket needs root";
    }
    const std::string sock = "/var/run/svc_exit_sock";
    std::filesystem::remove(sdk::card_path(sock));
    int rc = sdk::test::in_child([&] {
        auto *thr = sdk::event_thread::event_thread::factory(
            "svc-exit", 61, sdk::lib::THREAD_ROLE_CONTROL, 0, core::svc_server_thread_init,
            core::svc_server_thread_exit, nullptr, 0, SCHED_OTHER, 1);
        if (thr == nullptr || thr->start(const_cast<char *>(sock.c_str())) != sdk::SDK_RET_OK) {
            return 1;
        }
        if (!sdk::test::eventually([&] { return std::filesystem::exists(sdk::card_path(sock)); })) {
            return 2;
        }
        thr->stop();
        thr->wait();
        return std::filesystem::exists(sdk::card_path(sock)) ? 3 : 0;
    });
    EXPECT_EQ(rc, 0);
}

}    // namespace

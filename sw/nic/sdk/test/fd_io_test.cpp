// The shared descriptor helpers: who may use a local socket, reading a
// descriptor to its end and sending a whole message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sdk/fd_read.hpp"
#include "sdk/fd_send.hpp"
#include "sdk/peer_check.hpp"

namespace {

using sdk::peer_policy;

TEST(PeerCheck, EachPolicyLetsInRootTheOwnUserAndWhereAskedTheOwnGroup)
{
    const ucred self = {1, 1000, 100};
    struct case_s {
        uid_t uid;
        gid_t gid;
        bool own_user_policy, group_policy;
    } cases[] = {
        {1000, 100, true, true},       // the server's own user
        {0, 0, true, true},            // root
        {1001, 100, false, true},      // another user of the server's group
        {1001, 101, false, false},     // another user and group
        {65534, 65534, false, false},
    };
    for (const case_s &c : cases) {
        const ucred peer = {2, c.uid, c.gid};
        EXPECT_EQ(sdk::peer_allowed(peer, self, peer_policy::root_and_own_user),
                  c.own_user_policy) << c.uid << ":" << c.gid;
        EXPECT_EQ(sdk::peer_allowed(peer, self, peer_policy::root_own_user_and_own_group),
                  c.group_policy) << c.uid << ":" << c.gid;
    }
}

TEST(PeerCheck, TheOtherEndOfASocketPairIsThisProcess)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto cred = sdk::peer_credentials(fds[0]);
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->pid, getpid());
    EXPECT_TRUE(sdk::peer_allowed(fds[0], peer_policy::root_and_own_user));
    close(fds[0]);
    close(fds[1]);
    // A descriptor that is no socket has no peer.
    EXPECT_FALSE(sdk::peer_allowed(fds[0], peer_policy::root_and_own_user));
}

TEST(ReadAll, ReadsToTheEndOrTheLimitAndTellsWhich)
{
    const std::string text(10000, 'x');
    struct case_s {
        size_t limit;
        sdk::read_result result;
        size_t got;
    } cases[] = {
        {SIZE_MAX, sdk::read_result::end, 10000},
        {10001, sdk::read_result::end, 10000},
        {10000, sdk::read_result::limit, 10000},
        {4097, sdk::read_result::limit, 4097},
    };
    for (const case_s &c : cases) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], text.data(), text.size()), ssize_t(text.size()));
        close(p[1]);
        std::string out = "kept:";
        EXPECT_EQ(sdk::read_all(p[0], &out, c.limit), c.result) << c.limit;
        EXPECT_EQ(out.size(), 5 + c.got) << c.limit;
        EXPECT_EQ(out.rfind("kept:", 0), 0u);
        close(p[0]);
    }
    std::string out;
    EXPECT_EQ(sdk::read_all(-1, &out), sdk::read_result::error);
}

TEST(SendAll, SendsAMessageLargerThanTheSocketTakesAtOnce)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string text(1 << 20, 'y');
    std::string got;
    std::thread reader([&] {
        sdk::read_all(fds[1], &got);
    });
    EXPECT_TRUE(sdk::send_all(fds[0], text.data(), text.size()));
    close(fds[0]);
    reader.join();
    EXPECT_EQ(got, text);
    close(fds[1]);
}

TEST(SendAll, FailsOnAClosedPeerOrAFullSocketWithoutWaiting)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Nobody reads: the non-blocking socket fills and the send gives up.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    const std::string text(1 << 22, 'z');
    EXPECT_FALSE(sdk::send_all(fds[0], text.data(), text.size(), 10));
    // A closed peer fails the send instead of raising SIGPIPE.
    close(fds[1]);
    EXPECT_FALSE(sdk::send_all(fds[0], "x", 1));
    close(fds[0]);
}

}    // namespace

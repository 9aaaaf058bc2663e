// The message server and the pciemgr client speaking over the socket.
#include <ev.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgr_wire.hpp"
#include "hostbus/pciemgrs.hpp"
#include "sdk/card_root.hpp"
#include "sdk/test/other_user.hpp"
#include "sdk/test/support.hpp"

namespace {

// Holds a copy of the payload, because record_request frees the message before the test looks at
// it.
struct received_s {
    uint16_t type;
    std::vector<uint8_t> payload;
};

// What the request handler was given, in order. Opens with the receiver
// flag register their sender, as the manager does.
std::vector<received_s> g_received;

// Owns the message it is given and frees it last, after the copy and after the registration that
// reads its sender.
void
record_request (pciemgr_msg_t *msg)
{
    g_received.push_back({msg->hdr.msgtype,
                          std::vector<uint8_t>(msg->data, msg->data + msg->hdr.msglen)});
    // Stays 0 for other messages and for an open too short to hold the flag, so neither registers
    // a receiver.
    uint32_t receiver = 0;
    if (msg->hdr.msgtype == PMMSG_OPEN && msg->hdr.msglen >= PMMSG_NAME_LEN + 4) {
        memcpy(&receiver, msg->data + PMMSG_NAME_LEN, sizeof(receiver));
    }
    if (receiver) {
        EXPECT_EQ(pciemgrs_add_receiver(msg), 0);
    }
    pciemgr_msgfree(msg);
}

// Copies the bytes out, so the offset need not be aligned; the caller makes sure that four bytes
// are there.
uint32_t
u32_at (const std::vector<uint8_t> &bytes, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, bytes.data() + at, sizeof(v));
    return v;
}

// Writes down each event with its arguments.
class recording_handler : public pciemgr::evhandler {
public:
    void memrd(int port, uint32_t lif, const pciesvc_memrw_notify_s *i) override
    {
        got.push_back("memrd " + args(port, lif) + memrw(i));
    }
    void memwr(int port, uint32_t lif, const pciesvc_memrw_notify_s *i) override
    {
        got.push_back("memwr " + args(port, lif) + memrw(i));
    }
    void hostup(int port) override { got.push_back("hostup " + std::to_string(port)); }
    void hostdn(int port) override { got.push_back("hostdn " + std::to_string(port)); }
    void sriov_numvfs(int port, uint32_t lif, uint16_t numvfs) override
    {
        got.push_back("sriov_numvfs " + args(port, lif) + " " + std::to_string(numvfs));
    }
    void reset(int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc) override
    {
        // The second number here is the reset type and not a lif, so "reset 0 2 65 5" is port 0,
        // type 2, lifb 65 and lifc 5.
        got.push_back("reset " + args(port, rsttype) + " " + std::to_string(lifb) + " " +
                      std::to_string(lifc));
    }

    std::vector<std::string> got;

private:
    static std::string args(int port, uint32_t n)
    {
        return std::to_string(port) + " " + std::to_string(n);
    }
    // Prints in decimal, so an address of 0x80000000 shows up as 2147483648 in the expected
    // strings.
    static std::string memrw(const pciesvc_memrw_notify_s *i)
    {
        return " bar " + std::to_string(i->baridx) + " " + std::to_string(i->baraddr) + "+" +
               std::to_string(i->baroffset) + " size " + std::to_string(i->size) + " pa " +
               std::to_string(i->localpa) + " data " + std::to_string(i->data);
    }
};

// A server on the default loop and a receiving client on a loop of its
// own, both run by the test's thread.
class PciemgrServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global and would otherwise carry over requests from the test before.
        g_received.clear();
        callrecord::reset();
        // A null path means the default socket path, the one the clients connect to.
        ASSERT_EQ(pciemgrs_open(nullptr, record_request), 0);
        client_loop_ = ev_loop_new(EVFLAG_AUTO);
    }
    void TearDown() override
    {
        pciemgrs_close();
        // The clients are locals of the test bodies and are gone by now, so no watcher of theirs
        // outlives the loop.
        ev_loop_destroy(client_loop_);
        callrecord::reset();
    }

    // Runs both loops until done() holds; false when it never does.
    bool pump(const std::function<bool()> &done)
    {
        // A generous limit that is only reached on failure; a condition that holds ends the wait
        // at once.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            // Neither loop may block, as the same thread has to run the other one for the awaited
            // message to arrive.
            ev_run(ev_default_loop(0), EVRUN_NOWAIT);
            ev_run(client_loop_, EVRUN_NOWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool pump_until_received(size_t count)
    {
        // Stops at count or more, so a test that cares about extra messages must check the size
        // itself.
        return pump([&] { return g_received.size() >= count; });
    }

    // Returns the number of receivers reached, or what pciemgrs_msgsend gives on failure. Sending
    // does not consume the message, so it is freed here.
    static int send_event(const pciehdev_eventdata_s &ev)
    {
        pciemgr_msg_t *msg = nullptr;
        EXPECT_EQ(pciemgrs_msgalloc(&msg, PMMSG_EVENT_LEN), 0);
        // The event data starts after the payload's first four bytes.
        memcpy(msg->data + 4, &ev, sizeof(ev));
        const int reached = pciemgrs_msgsend(msg);
        pciemgrs_msgfree(msg);
        return reached;
    }

    struct ev_loop *client_loop_ = nullptr;
};

TEST_F(PciemgrServer, ClientRequestsArriveInOrderWithTheirPayloads)
{
    // Declared before the client that refers to it, so that it is destroyed after it.
    recording_handler handler;
    pciemgr rareva("rareva", handler, client_loop_);
    pciemgr ctl("hostbusctl");
    pciehdevice_resources_s eth{};
    eth.type = PCIEHDEVICE_ETH;
    strcpy(eth.pfres.name, "eth0");
    eth.pfres.lifb = 65;
    eth.pfres.totalvfs = 2;
    ASSERT_TRUE(pump_until_received(2));    // both opens, in connection order

    EXPECT_EQ(rareva.initialize(0), 0);
    EXPECT_EQ(rareva.add_devres(&eth), 0);
    EXPECT_EQ(rareva.finalize(3), 0);
    EXPECT_EQ(ctl.powermode(0), 0);
    ASSERT_TRUE(pump_until_received(6));

    const struct {
        uint16_t type;
        size_t len;
        uint32_t first;    // the payload's u32 at 0
    } expected[] = {
        {PMMSG_OPEN, 36, 0},       {PMMSG_OPEN, 36, 0},     {PMMSG_INITIALIZE, 4, 0},
        {PMMSG_DEVRES_ADD, 428, 0}, {PMMSG_FINALIZE, 4, 3}, {PMMSG_POWERMODE, 4, 0},
    };
    ASSERT_EQ(g_received.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_received[i].type, expected[i].type);
        // Stops the test on a wrong length, because u32_at below does not check bounds.
        ASSERT_EQ(g_received[i].payload.size(), expected[i].len);
        // An open starts with the client's name and not a number; its contents are checked after
        // the loop.
        if (expected[i].type != PMMSG_OPEN) {
            EXPECT_EQ(u32_at(g_received[i].payload, 0), expected[i].first);
        }
    }
    EXPECT_STREQ(reinterpret_cast<const char *>(g_received[0].payload.data()), "rareva");
    // The client built with a handler asks to be a receiver, and the one without does not.
    EXPECT_EQ(u32_at(g_received[0].payload, PMMSG_NAME_LEN), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(g_received[1].payload.data()), "hostbusctl");
    EXPECT_EQ(u32_at(g_received[1].payload, PMMSG_NAME_LEN), 0u);
    // The resource must arrive byte for byte behind the leading u32.
    EXPECT_EQ(memcmp(g_received[3].payload.data() + 4, &eth, sizeof(eth)), 0);
}

TEST_F(PciemgrServer, ARequestOnlyClientConnectsWhenTheManagerComesUp)
{
    // Takes down the fixture's server, so that the client is created with nobody listening.
    pciemgrs_close();
    pciemgr ctl("hostbusctl");
    // The failed request must not be kept for later: after the reopening the server gets one open
    // and one powermode, not two.
    EXPECT_LT(ctl.powermode(1), 0);
    ASSERT_EQ(pciemgrs_open(nullptr, record_request), 0);
    EXPECT_EQ(ctl.powermode(1), 0);
    ASSERT_TRUE(pump_until_received(2));
    EXPECT_EQ(g_received[0].type, PMMSG_OPEN);
    EXPECT_EQ(g_received[1].type, PMMSG_POWERMODE);
    EXPECT_EQ(u32_at(g_received[1].payload, 0), 1u);
}

TEST_F(PciemgrServer, EventsReachOnlyClientsOpenedAsReceivers)
{
    recording_handler handler;
    pciemgr rareva("rareva", handler, client_loop_);
    pciemgr ctl("hostbusctl");
    // A peer that opens without the receiver flag and reads what comes.
    int quiet = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, pciemgr_socket_path().c_str());
    // Succeeds before the server accepts, because the kernel queues the connection on the
    // listening socket. The test's one thread could not do both at once.
    ASSERT_EQ(connect(quiet, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
    pciemgr_msg_t *open = pmmsg_alloc(PMMSG_OPEN, PMMSG_NAME_LEN + 4);
    strcpy(reinterpret_cast<char *>(open->data), "quiet");
    ASSERT_TRUE(pmmsg_write(quiet, open));
    pmmsg_free(open);
    // Waits for all three opens, so that the receiver is registered and the quiet peer is known
    // before the event goes out.
    ASSERT_TRUE(pump_until_received(3));

    // Exactly one of the three clients is a receiver.
    EXPECT_EQ(send_event({PCIEHDEV_EV_HOSTUP, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1);
    ASSERT_TRUE(pump([&] { return !handler.got.empty(); }));
    EXPECT_EQ(handler.got, std::vector<std::string>{"hostup 2"});
    char byte;
    // A closed connection would give 0, so -1 with EAGAIN shows that the peer is still connected
    // and was sent nothing. No wait is needed, as the event was written before send_event
    // returned.
    EXPECT_EQ(recv(quiet, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(quiet);
}

TEST_F(PciemgrServer, EachEventTypeReachesItsSlotAndTheManagersOwnNone)
{
    recording_handler handler;
    pciemgr rareva("rareva", handler, client_loop_);
    // Until the open has been handled the client is no receiver, and the first event would reach
    // nobody.
    ASSERT_TRUE(pump_until_received(1));
    const struct {
        pciehdev_eventdata_s event;
        const char *seen;    // null: not delivered
    } cases[] = {
        {{PCIEHDEV_EV_MEMRD_NOTIFY, 1, 2, 0, 66, 4, 0x80000000, 0x10, 0xc0001010, 0xdeadbeef, 0, 0},
         "memrd 1 66 bar 2 2147483648+16 size 4 pa 3221229584 data 3735928559"},
        {{PCIEHDEV_EV_MEMWR_NOTIFY, 0, 0, 0, 67, 8, 0x1000, 0x8, 0x2008, 7, 0, 0},
         "memwr 0 67 bar 0 4096+8 size 8 pa 8200 data 7"},
        {{PCIEHDEV_EV_HOSTUP, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "hostup 3"},
        {{PCIEHDEV_EV_HOSTDN, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "hostdn 3"},
        {{PCIEHDEV_EV_SRIOV_NUMVFS, 0, 0, 4, 65, 0, 0, 0, 0, 0, 0, 0}, "sriov_numvfs 0 65 4"},
        {{PCIEHDEV_EV_RESET, 0, 0, 0, 0, 2, 0, 0, 0, 0, 65, 5}, "reset 0 2 65 5"},
        {{PCIEHDEV_EV_MGMTCHG, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        // Even the event without a slot counts 1, since the server sends it like the others and
        // the client is what passes over it.
        EXPECT_EQ(send_event(c.event), 1);
        if (c.seen) {
            expected.push_back(c.seen);
        }
    }
    // An event after the last gives the order a fence to wait on.
    EXPECT_EQ(send_event({PCIEHDEV_EV_HOSTUP, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1);
    expected.push_back("hostup 7");
    ASSERT_TRUE(pump([&] { return handler.got.size() >= expected.size(); }));
    // Comparing the whole list also catches an undelivered type that wrongly called a slot, as it
    // would add an entry ahead of "hostup 7".
    EXPECT_EQ(handler.got, expected);
}

// The server below a card root that another user can reach, so that only
// its credentials keep it out.
class PciemgrServerAndOtherUser : public PciemgrServer {
protected:
    void SetUp() override
    {
        // Set before the server opens, so that the default socket path falls below the shared
        // directory.
        card_root_.emplace(sdk::CARD_ROOT_ENV, root_.path());
        PciemgrServer::SetUp();
    }
    void TearDown() override
    {
        // The server closes while the card root is still in place, and the environment is put back
        // afterwards.
        PciemgrServer::TearDown();
        card_root_.reset();
    }

    sdk::test::shared_temp_dir root_{"pciemgrs_root"};
    // Optional, because it is set in SetUp and has to be undone at a chosen point in TearDown.
    std::optional<sdk::test::scoped_env> card_root_;
};

TEST_F(PciemgrServerAndOtherUser, TheSocketIsTheOwnersAndOtherUsersAreRefused)
{
    struct stat st;
    ASSERT_EQ(stat(pciemgr_socket_path().c_str(), &st), 0);
    // Only the owner may read or write the socket. This much is checked without root, before the
    // skips below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's peer needs root to play";
    }
    if (!root_.reachable()) {
        GTEST_SKIP() << "the other user can enter neither TMPDIR nor /tmp";
    }
    // Were the mode ever opened up, the peer's credentials still count.
    ASSERT_EQ(chmod(pciemgr_socket_path().c_str(), 0666), 0);
    // Started before the child connects, so that the accept's record can be found below.
    callrecord::log_start();
    // The child's result tells the cases apart: 0 when the request was sent, 1 when it failed, 2
    // when the user could not be changed.
    const int sent = sdk::test::in_child([] {
        if (!sdk::test::become_other_user()) {
            return 2;
        }
        pciemgr intruder("intruder");
        // Expected to succeed although the client will be refused, since the connection and the
        // bytes just wait in the kernel until the server's loop runs.
        return intruder.powermode(0) == 0 ? 0 : 1;
    });
    ASSERT_EQ(sent, 0);    // connected and written before the server looked
    // The server's loop first runs here, which is when the queued connection is accepted and
    // judged.
    ASSERT_TRUE(pump([] { return !callrecord::calls("pciemgrs_accept").empty(); }));
    EXPECT_EQ(callrecord::calls("pciemgrs_accept")[0].args, "refused");
    EXPECT_TRUE(g_received.empty());    // closed before anything was read
}

}    // namespace

/*
 * Runs the engine under its real loop on a second thread, with real Unix sockets for the doorbell
 * notice and the uplink. The test thread plays both the host driver, through host memory and queue
 * states, and the uplink's peer. One frame goes from host to peer, then one from peer to host.
 * SetUp wires engine, uplink and loop together before the thread starts, and TearDown joins it
 * before any of them is destroyed.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "doorbell/db_notice.hpp"
#include "engine_fixture.hpp"
#include "pktengine/engine_loop.hpp"
#include "sdk/test/eventually.hpp"

namespace pktengine::test {

namespace {

constexpr uint32_t PORT = 2;

// Returns -1 with the socket closed on failure, so it can be retried without leaking descriptors.
// The zeroed address supplies the terminator after the copied path.
int
connect_seqpacket (const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The engine run by its loop, with a socket uplink on port 2 whose peer is
// the test; the tables (the double) send everything from the host to the
// uplink and everything from the uplink to the LIF.
class EngineLoop : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        path_ = dir_.path() + "/uplink2.sock";
        std::string err;
        uplink_ = uplink::open("sock:" + path_, &err);
        ASSERT_NE(uplink_, nullptr) << err;
        loop_ = std::make_unique<engine_loop>(*engine_);
        ASSERT_TRUE(loop_->bind_notices(&err)) << err;
        loop_->add_uplink(PORT, uplink_.get());
        engine_->attach_uplink(PORT, 0x11020001, 4, [this](const frame_t &f) {
            return uplink_->send(f);
        });
        // Filled in before the thread starts, as the loop's thread reads them. The 4 is the same
        // number attach_uplink was given above.
        g.destinations = {{false, 0, 4, false}};
        g.from_uplink_destinations = {{true, LIF, 0, false}};
        thread_ = std::thread([this] { loop_->run(stop_); });
        // Retried until a connection succeeds; peer_ then holds its descriptor.
        ASSERT_TRUE(sdk::test::eventually([&] { return (peer_ = connect_seqpacket(path_)) >= 0; }));
    }
    // Also runs when SetUp stopped early, hence the checks. The join must come first: destroying a
    // thread that is still joinable ends the process.
    void TearDown() override
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (peer_ >= 0) {
            close(peer_);
        }
    }

    sdk::test::temp_dir dir_{"pktengine"};
    std::string path_;
    std::unique_ptr<uplink> uplink_;
    std::unique_ptr<engine_loop> loop_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    int peer_ = -1;
};

TEST_F(EngineLoop, NoticesSendPostedFramesAndUplinkFramesReachTheHost)
{
    // A frame the host posts leaves on the uplink after its doorbell's
    // notice, one frame per message.
    init_queue(false, 0, 2);
    const frame_t out = frame_to(UCAST_MAC, 90, 4);
    host_write(buf_bus(0), out.data(), out.size());
    const vorta_txq_desc d{vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, buf_bus(0)),
                           uint16_t(out.size()), 0, 0, 0};
    host_write(ring_bus(false, 0), &d, sizeof(d));
    // One descriptor sits in slot 0, so the producer index becomes 1. This only writes the queue
    // state; the datagram below is the notice to the loop.
    ring_doorbell(false, 0, 1);
    const int notice = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string notice_path = doorbell::db_notice_path(1);
    memcpy(addr.sun_path, notice_path.c_str(), notice_path.size());
    const doorbell::db_notice_s n{LIF, 1, 0};
    EXPECT_EQ(sendto(notice, &n, sizeof(n), 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)),
              ssize_t(sizeof(n)));
    close(notice);
    // The time limit makes a frame that never leaves fail the test instead of blocking it in recv.
    pollfd p{peer_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    // Sized for the largest frame, then cut to the length recv returns; a message is one whole
    // frame.
    frame_t got(UPLINK_MAX_FRAME);
    got.resize(size_t(recv(peer_, got.data(), got.size(), 0)));
    EXPECT_EQ(got, out);

    // A frame from the peer lands in the LIF's posted buffer.
    init_queue(true, 0, 2);
    vorta_rxq_desc rd{};
    rd.len = 2048;
    rd.addr = buf_bus(8);
    host_write(ring_bus(true, 0), &rd, sizeof(rd));
    // The buffer is posted before the peer sends, so it is there when the frame arrives.
    ring_doorbell(true, 0, 1);
    const frame_t in = frame_to(UCAST_MAC, 120, 8);
    ASSERT_EQ(send(peer_, in.data(), in.size(), 0), ssize_t(in.size()));
    // The engine works on the other thread, so the test waits for the consumer index to pass the
    // descriptor before it looks at the buffer.
    EXPECT_TRUE(sdk::test::eventually([&] { return qs_u16(true, 0, QS_C_INDEX) == 1; }));
    EXPECT_EQ(host_read(buf_bus(8), in.size()), in);
}

}    // namespace

}    // namespace pktengine::test

/*
 * Runs the packet library against a real EAL, with ring ports that loop frames back and, where a
 * network namespace can be made, an AF_PACKET port on one end of a veth pair. The suite's setup
 * starts the EAL once and opens both ring ports, which the cases then share. Numbered frames let a
 * case check content and order together. Cases that move packets drain the ring and drop their
 * buffers, because leftovers would turn up in the next case or upset its pool counts. The order of
 * the cases matters: refused starts come before the real one, and the removal of a port comes
 * last.
 */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eal_args.hpp"
#include "sdk/lib/dpdk/dpdk.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::lib::dpdk;

namespace {

constexpr uint16_t TEST_ETHERTYPE = 0x88b5;    // local experimental
// Above the 60 bytes Ethernet needs without its checksum, so no padding alters the comparison.
constexpr uint16_t FRAME_LEN = 64;
// The veth pair inside the test's own network namespace.
constexpr const char *CARD_END = "pktdev0";
constexpr const char *PEER_END = "pktdev1";

// One frame of the test's own ethertype, numbered.
std::vector<uint8_t>
frame (uint32_t n)
{
    std::vector<uint8_t> f(FRAME_LEN);
    memset(f.data(), 0xff, 6);
    const uint8_t src[6] = {0x02, 0, 0, 0, 0, 1};
    memcpy(f.data() + 6, src, 6);
    f[12] = TEST_ETHERTYPE >> 8;
    f[13] = TEST_ETHERTYPE & 0xff;
    // The fill repeats every 256 frames, so the full number is written over its first four bytes:
    // frames 0 and 256 differ there alone.
    for (size_t i = 14; i < f.size(); i++) {
        f[i] = static_cast<uint8_t>(n + i);
    }
    memcpy(f.data() + 14, &n, sizeof(n));
    return f;
}

// The kernel may send frames of its own over the veth pair; this tells them apart. The length is
// checked first because a short frame has no ethertype to read.
bool
ours (const uint8_t *data, size_t len)
{
    return len >= 14 && data[12] == (TEST_ETHERTYPE >> 8) && data[13] == (TEST_ETHERTYPE & 0xff);
}

// Reads the data as one run of bytes, which holds for the single-segment buffers used here.
std::vector<uint8_t>
bytes_of (dpdk_mbuf_ *m)
{
    auto *p = reinterpret_cast<uint8_t *>(dpdk_device::get_data_ptr(m));
    return std::vector<uint8_t>(p, p + dpdk_device::get_data_len(m));
}

// A private network namespace with a veth pair, when this process may
// make one; the EAL then also gets an AF_PACKET port on the card end.
bool
make_veth_pair (void)
{
    // Needs privileges a test run may lack. From here on the sockets and child processes of this
    // thread live in the new namespace.
    if (unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    std::string cmd = std::string("ip link add ") + CARD_END + " type veth peer name " +
                      PEER_END + " && ip link set " + CARD_END + " up && ip link set " +
                      PEER_END + " up";
    // The commands are joined by &&, so a missing tool or any failing step gives a nonzero status
    // and the AF_PACKET case is skipped.
    return system(cmd.c_str()) == 0;
}

class PktDevTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Comes before dpdk_init, because the AF_PACKET device looks up its interface while the
        // EAL starts.
        have_veth_ = make_veth_pair();
        if (!have_veth_) {
            fprintf(stderr, "no network namespace here: the AF_PACKET cases are skipped\n");
        }
        // Static, so the directory outlasts this function: DPDK keeps its log file open there.
        static sdk::test::temp_dir dir("pktdev_test");
        sdk_dpdk_params_s p;
        p.log_file_path = dir.path() + "/dpdk.log";
        p.pool_name = "pktdev_pool";
        // One less than a power of two, the size that wastes the least memory in a DPDK pool.
        p.pool_size = 4095;
        p.mbuf_data_size = 2048;
        // A ring port receives from the ring it sends into.
        p.vdevs = {"net_ring0", "net_ring1"};
        if (have_veth_) {
            p.vdevs.push_back(std::string("net_af_packet0,iface=") + CARD_END);
        }
        // No shared files: tests of other builds run beside this one.
        p.eal_args = "pktdev_test -l 0 --no-huge --no-pci --no-shconf -m 256 --file-prefix=pktdev" +
                     std::to_string(getpid());
        init_ret_ = dpdk_init(&p);
        // A started port takes no second configuration: one device each.
        if (init_ret_ == sdk::SDK_RET_OK) {
            ring0_ = open("net_ring0");
            ring1_ = open("net_ring1");
        }
    }
    // A failed assertion here keeps the case's body from running, so the bodies use ring0_ and
    // ring1_ unchecked.
    void SetUp() override
    {
        ASSERT_EQ(init_ret_, sdk::SDK_RET_OK);
        ASSERT_NE(ring0_, nullptr);
        ASSERT_NE(ring1_, nullptr);
    }

    static dpdk_device *open(const char *name)
    {
        // The zeroed counts keep the defaults: one queue each way with 1024 descriptors.
        dpdk_init_params_s p = {};
        p.dev_name = name;
        p.mtu = 1500;
        return dpdk_device::factory(&p);
    }

    // n numbered frames in fresh buffers.
    static std::vector<dpdk_mbuf_ *> frames(dpdk_device *dev, uint32_t n)
    {
        std::vector<dpdk_mbuf_ *> bufs(n);
        EXPECT_EQ(dev->alloc_mbuf_bulk(bufs.data(), n), sdk::SDK_RET_OK);
        for (uint32_t i = 0; i < n; i++) {
            auto f = frame(i);
            // append_data lengthens the buffer and returns where the new bytes go, so the frame is
            // copied straight into place.
            memcpy(dpdk_device::append_data(bufs[i], f.size()), f.data(), f.size());
        }
        return bufs;
    }

    static inline bool have_veth_ = false;
    static inline dpdk_device *ring0_ = nullptr, *ring1_ = nullptr;
    static inline sdk::sdk_ret_t init_ret_ = sdk::SDK_RET_ERR;
};

TEST(EalArgs, WordsThenVirtualDevices)
{
    EXPECT_EQ(eal_argument_list("app -l 0", {"A", "B"}),
              (std::vector<std::string>{"app", "-l", "0", "--vdev", "A", "--vdev", "B"}));
    // The second blank directly follows the first, so the word between them is empty.
    EXPECT_EQ(eal_argument_list("app  -l", {}), (std::vector<std::string>{"app", "", "-l"}));
}

// None of these calls reaches the EAL, which therefore can still be started by the suite that
// follows.
TEST(PktDevInit, RefusesMissingNames)
{
    EXPECT_EQ(dpdk_init(nullptr), sdk::SDK_RET_INVALID_ARG);
    sdk_dpdk_params_s p = {};
    p.pool_name = "pool";
    EXPECT_EQ(dpdk_init(&p), sdk::SDK_RET_INVALID_ARG);
    p.log_file_path = "/nonexistent-dir/dpdk.log";
    p.pool_name.clear();
    EXPECT_EQ(dpdk_init(&p), sdk::SDK_RET_INVALID_ARG);
    p.pool_name = "pool";
    // Both names are present now, so the failure is that of opening the log in a missing
    // directory.
    EXPECT_EQ(dpdk_init(&p), sdk::SDK_RET_ERR);
}

TEST_F(PktDevTest, BuffersAndTheirRoom)
{
    dpdk_mbuf_ *m = nullptr;
    uint32_t avail = dpdk_device::avail_mbuf_count();
    dpdk_device *ring = ring0_;
    m = ring->alloc_mbuf();
    ASSERT_NE(m, nullptr);
    // 2048 bytes of data and 128 of headroom.
    EXPECT_EQ(m->buf_len, 2176);
    EXPECT_EQ(m->data_off, 128);

    // 200 bytes do not fit in the headroom: nothing changes.
    EXPECT_EQ(dpdk_device::add_header(m, 200), nullptr);
    EXPECT_EQ(m->data_off, 128);
    EXPECT_EQ(dpdk_device::get_data_len(m), 0u);
    char *tail = dpdk_device::append_data(m, 100);
    ASSERT_NE(tail, nullptr);
    char *head = dpdk_device::add_header(m, 14);
    // The header starts 14 bytes before the data appended first, and the length becomes 100 + 14 =
    // 114.
    EXPECT_EQ(head + 14, tail);
    EXPECT_EQ(dpdk_device::get_data_len(m), 114u);
    // One byte more than the buffer holds.
    EXPECT_EQ(dpdk_device::remove_header(m, 115), nullptr);
    EXPECT_EQ(dpdk_device::remove_header(m, 14), tail);
    // Behind the 100 bytes that start at offset 128 there is room for 2176 - 228 = 1948, so 2048
    // do not fit.
    EXPECT_EQ(dpdk_device::append_data(m, 2048), nullptr);
    ring->drop_packets(&m, 1);

    // All or nothing from the pool.
    std::vector<dpdk_mbuf_ *> many(dpdk_device::avail_mbuf_count() + 1);
    uint32_t before = dpdk_device::avail_mbuf_count();
    // One buffer more than the pool has left; the count afterwards shows that no part of the
    // request was taken.
    EXPECT_EQ(ring->alloc_mbuf_bulk(many.data(), many.size()), sdk::SDK_RET_OOM);
    EXPECT_EQ(dpdk_device::avail_mbuf_count(), before);
    dpdk_mbuf_ *none[2] = {nullptr, nullptr};
    ring->drop_packets(none, 2);
    EXPECT_EQ(dpdk_device::avail_mbuf_count(), avail);
    // Kept for the other cases.
}

TEST_F(PktDevTest, TheEalStartsOnce)
{
    sdk::test::temp_dir dir("pktdev_again");
    sdk_dpdk_params_s p = {};
    p.log_file_path = dir.path() + "/dpdk.log";
    p.pool_name = "second_pool";
    p.pool_size = 63;
    p.mbuf_data_size = 128;
    p.eal_args = "again";
    // The arguments are valid, so it is the earlier start that refuses the call, before a second
    // log file is opened.
    EXPECT_EQ(dpdk_init(&p), sdk::SDK_RET_ERR);
    // The first start's pool and ports serve on.
    auto bufs = frames(ring0_, 1);
    // The refused call's sizes would have made buffers of 128 + 128 = 256.
    EXPECT_EQ(bufs[0]->buf_len, 2176);
    EXPECT_EQ(ring0_->transmit_packets(0, bufs.data(), 1), 0);
    uint16_t got = 0;
    dpdk_mbuf_ **in = ring0_->receive_packets(0, 8, &got);
    EXPECT_EQ(got, 1);
    ring0_->drop_packets(in, got);
}

TEST_F(PktDevTest, UnknownDeviceGivesNoDevice)
{
    sdk::test::trace_capture trace;
    EXPECT_EQ(open("net_ring9"), nullptr);
    EXPECT_EQ(open(""), nullptr);
    // Both refusals are SDK_RET_INVALID_ARG, which the factory's trace prints as 2.
    EXPECT_TRUE(trace.logged("Factory ret[2]"));
}

TEST_F(PktDevTest, RingCarriesFramesByteForByte)
{
    // One device plays both parts, since its ring returns what it sends.
    dpdk_device *tx = ring0_, *rx = ring0_;
    uint32_t avail = dpdk_device::avail_mbuf_count();

    auto bufs = frames(tx, 100);
    EXPECT_EQ(tx->transmit_packets(0, bufs.data(), 100), 0);
    uint16_t got = 0;
    // The request for 1000 is cut to 256, and the 100 waiting frames come in one call.
    dpdk_mbuf_ **in = rx->receive_packets(0, 1000, &got);
    ASSERT_EQ(got, 100);
    for (uint32_t i = 0; i < got; i++) {
        EXPECT_EQ(bytes_of(in[i]), frame(i)) << i;
    }
    rx->drop_packets(in, got);
    EXPECT_EQ(rx->receive_packets(0, 10, &got), nullptr);
    EXPECT_EQ(got, 0);

    // At most 256 in one call, the rest in the next.
    bufs = frames(tx, 300);
    EXPECT_EQ(tx->transmit_packets(0, bufs.data(), 300), 0);
    in = rx->receive_packets(0, 1000, &got);
    EXPECT_EQ(got, 256);
    rx->drop_packets(in, got);
    in = rx->receive_packets(0, 1000, &got);
    // 300 - 256 = 44.
    EXPECT_EQ(got, 44);
    rx->drop_packets(in, got);
    // The ring passes the buffers themselves along, so dropping what came in restores the pool's
    // count.
    EXPECT_EQ(dpdk_device::avail_mbuf_count(), avail);
}

TEST_F(PktDevTest, QueuesTheDeviceLacksMoveNothing)
{
    dpdk_device *dev = ring0_;
    auto bufs = frames(dev, 5);
    // The device has one transmit queue, number 0, so 1 is the first it lacks.
    EXPECT_EQ(dev->transmit_packets(1, bufs.data(), 5), 5);
    EXPECT_EQ(dev->transmit_packets(0xffff, bufs.data(), 5), 5);
    // Starts at 7 to show that a refused call still sets the count to 0.
    uint16_t got = 7;
    EXPECT_EQ(dev->receive_packets(1, 10, &got), nullptr);
    EXPECT_EQ(got, 0);
    // The refused buffers stayed with the caller, who has to free them.
    dev->drop_packets(bufs.data(), 5);
}

TEST_F(PktDevTest, AFullRingTakesNothing)
{
    dpdk_device *tx = ring0_, *rx = ring0_;
    // The ring holds 1023 buffers.
    std::vector<dpdk_mbuf_ *> fill = frames(tx, 1023);
    EXPECT_EQ(tx->transmit_packets(0, fill.data(), 1023), 0);
    auto more = frames(tx, 10);
    // The ring stays full through all the attempts, so the 10 come back unsent.
    EXPECT_EQ(tx->transmit_packets(0, more.data(), 10), 10);
    tx->drop_packets(more.data(), 10);
    uint16_t got = 0;
    // 1023 frames come as three bursts of 256 and one of 255; the fifth call gives null and ends
    // the loop.
    for (dpdk_mbuf_ **in; (in = rx->receive_packets(0, 256, &got)) != nullptr;) {
        rx->drop_packets(in, got);
    }
}

TEST_F(PktDevTest, AfPacketPortOnAVethEnd)
{
    if (!have_veth_) {
        GTEST_SKIP() << "no network namespace: the ring pair cases stand in";
    }
    dpdk_device *dev = open("net_af_packet0");
    ASSERT_NE(dev, nullptr);
    // The socket's protocol already limits it to the test's ethertype, in network byte order.
    int sock = socket(AF_PACKET, SOCK_RAW, htons(TEST_ETHERTYPE));
    ASSERT_GE(sock, 0);
    sockaddr_ll peer = {};
    peer.sll_family = AF_PACKET;
    peer.sll_protocol = htons(TEST_ETHERTYPE);
    // Binding to the peer's interface keeps out frames seen on the card end and lets send work
    // without an address.
    peer.sll_ifindex = static_cast<int>(if_nametoindex(PEER_END));
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&peer), sizeof(peer)), 0);

    // Out through the port, in at the peer's raw socket.
    auto bufs = frames(dev, 100);
    EXPECT_EQ(dev->transmit_packets(0, bufs.data(), 100), 0);
    uint32_t seen = 0;
    uint8_t buf[2048];
    pollfd pfd = {sock, POLLIN, 0};
    // Ends after 100 frames, or once two seconds pass with nothing to read.
    while (seen < 100 && poll(&pfd, 1, 2000) > 0) {
        ssize_t n = recv(sock, buf, sizeof(buf), 0);
        if (n > 0 && ours(buf, n)) {
            // seen is also the number expected next, so a lost or reordered frame fails the
            // comparison.
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), frame(seen)) << seen;
            seen++;
        }
    }
    EXPECT_EQ(seen, 100u);

    // From the peer back in through the port.
    for (uint32_t i = 0; i < 100; i++) {
        // Numbers from 1000 keep these frames apart from the 0 to 99 sent the other way.
        auto f = frame(1000 + i);
        ASSERT_EQ(send(sock, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    }
    uint32_t back = 0;
    // Receiving does not block, so empty tries rest a millisecond each; the limit of 2000 keeps
    // lost frames from hanging the test.
    for (int tries = 0; back < 100 && tries < 2000; tries++) {
        uint16_t got = 0;
        dpdk_mbuf_ **in = dev->receive_packets(0, 256, &got);
        for (uint16_t i = 0; i < got; i++) {
            auto b = bytes_of(in[i]);
            if (ours(b.data(), b.size())) {
                // Foreign frames are dropped with the burst but do not advance back.
                EXPECT_EQ(b, frame(1000 + back)) << back;
                back++;
            }
        }
        if (in) {
            dev->drop_packets(in, got);
        } else {
            usleep(1000);
        }
    }
    EXPECT_EQ(back, 100u);
    close(sock);

    // Read now, because destroy frees the device.
    uint16_t port = dev->port_id();
    EXPECT_EQ(dpdk_device::destroy(dev), sdk::SDK_RET_OK);
    EXPECT_FALSE(rte_eth_dev_is_valid_port(port));
}

// Last: the ports go away.
TEST_F(PktDevTest, DestroyStopsClosesAndRemovesThePort)
{
    EXPECT_EQ(dpdk_device::destroy(nullptr), sdk::SDK_RET_OK);
    uint16_t port = ring1_->port_id();
    sdk::test::trace_capture trace;
    EXPECT_EQ(dpdk_device::destroy(ring1_), sdk::SDK_RET_OK);
    // With ring1_ null, SetUp fails any case of this fixture that would run after this one.
    ring1_ = nullptr;
    EXPECT_FALSE(rte_eth_dev_is_valid_port(port));
    EXPECT_TRUE(trace.logged("Removing RTE device, port"));
    // The name is still in name_to_port, so the refusal comes from configuring a port that no
    // longer exists.
    EXPECT_EQ(open("net_ring1"), nullptr);
}

}    // namespace

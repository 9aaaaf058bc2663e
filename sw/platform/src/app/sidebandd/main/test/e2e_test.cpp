// The daemon as it runs on the card: the management controller's commands
// on the wire of a veth pair and over MCTP, the device side on IPC, and the
// command socket.
#include <ev.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "debug.pb.h"
#include "ipc/ipc.hpp"
#include "mctp/test_peer.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/ncsi/ncsi_packet.hpp"
#include "sdk/test/support.hpp"
#include "sidebandd/testnet/cmd_client.hpp"
#include "sidebandd/testnet/daemon_process.hpp"
#include "sdk/test/pcap_file.hpp"
#include "sidebandd/testnet/raw_port.hpp"
#include "sidebandd/testnet/veth_pair.hpp"

namespace {

using namespace sidebandd::testnet;
namespace pkt = sdk::platform::ncsi::packet;
using bytes_t = std::vector<uint8_t>;

// The source address of the controller's frames. Responses are not sent to it but to the broadcast
// address, as expected_response has it.
constexpr uint8_t k_bmc_mac[6] = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// The device side: a process's IPC client 6, subscribed to the daemon's
// configuration messages and serving its port-info requests.
class device_side {
public:
    // Returns only once the subscription and the request handler are in place, so a daemon started
    // afterwards finds them there. The thread starts in the body, when the mutex, the condition
    // and the flag are already constructed.
    device_side()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return up_; });
    }
    ~device_side()
    {
        // ev_break has to run in the loop's own thread, so the stop is sent as an async event,
        // which libev allows from other threads. The join then keeps the members alive until run
        // has finished with them.
        ev_async_send(loop_, &stop_);
        thread_.join();
    }
    // The configuration messages seen so far, once count of them came.
    std::vector<bytes_t> await_messages(size_t count)
    {
        std::unique_lock<std::mutex> lock(mu_);
        // A timeout is not reported: after three seconds whatever has come is returned, so callers
        // check the size themselves. A count of 0 returns at once.
        cv_.wait_for(lock, std::chrono::seconds(3), [&] { return messages_.size() >= count; });
        return messages_;
    }
    void clear(void)
    {
        std::lock_guard<std::mutex> lock(mu_);
        messages_.clear();
    }
    // Atomic because the test thread sets it while the IPC callback reads it.
    std::atomic<bool> answer_port_info{true};

private:
    void run(void)
    {
        loop_ = ev_loop_new(EVFLAG_AUTO);
        ev_async_init(&stop_, [](struct ev_loop *l, ev_async *, int) { ev_break(l); });
        // Started before up_ is set, so the destructor's event finds an active watcher and a valid
        // loop_.
        ev_async_start(loop_, &stop_);
        sdk::ipc::ipc_init_ev(6, loop_);
        sdk::ipc::subscribe(37, on_config, this);
        sdk::ipc::reg_request_handler(9, on_port_info, this);
        {
            std::lock_guard<std::mutex> lock(mu_);
            up_ = true;
        }
        cv_.notify_all();
        ev_run(loop_, 0);
        // IPC was set up on this loop, so it is ended before the loop is destroyed.
        sdk::ipc::ipc_exit();
        ev_loop_destroy(loop_);
    }
    static void on_config(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        // The context is the this pointer given to subscribe; the const is cast away because the
        // message list is changed.
        auto self = static_cast<device_side *>(const_cast<void *>(ctx));
        auto p = static_cast<const uint8_t *>(msg->data());
        std::lock_guard<std::mutex> lock(self->mu_);
        self->messages_.emplace_back(p, p + msg->length());
        self->cv_.notify_all();
    }
    // Operational state 1, speed value 6, a QSFP28 transceiver; unanswered,
    // the request ends empty.
    static void on_port_info(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        auto self = static_cast<const device_side *>(ctx);
        if (!self->answer_port_info || msg->length() != 4) {
            return;
        }
        // Fields not set below stay zero. The fields at 43 and 47 are not aligned to 4 bytes,
        // which is why the values are copied in with memcpy. The request's own 4 bytes are echoed
        // at 43.
        uint8_t reply[348] = {};
        const uint32_t speed = 6, oper = 1;
        memcpy(reply + 12, &speed, 4);
        memcpy(reply + 43, msg->data(), 4);
        memcpy(reply + 47, &oper, 4);
        reply[80] = 0x11;
        sdk::ipc::respond(msg, reply, sizeof(reply));
    }

    std::thread thread_;
    struct ev_loop *loop_ = nullptr;
    ev_async stop_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool up_ = false;
    std::vector<bytes_t> messages_;
};

void
put16 (bytes_t &v, uint16_t x)
{
    // High byte first, as on the wire: 0x7FFF gives 0x7F, 0xFF.
    v.push_back(x >> 8);
    v.push_back(x & 0xFF);
}

// The checksum as DSP0222 gives it, written out here so that the engine's
// own is checked against it.
uint32_t
checksum_of (const bytes_t &v)
{
    uint32_t sum = 0;
    // Adds 16-bit big-endian words. A last odd byte would be left out, but ncsi_packet pads to a
    // multiple of 4 before it calls this.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        sum += static_cast<uint32_t>(v[i] << 8 | v[i + 1]);
    }
    // The two's complement of the sum. For instance 0x41, type 0x50, channel 0 and no payload, the
    // words 0x0001, 0x0041 and 0x5000 add up to 0x5042, which gives 0xFFFFAFBE.
    return ~sum + 1;
}

// An NC-SI packet: header, payload padded to 4 bytes, checksum.
bytes_t
ncsi_packet (uint8_t iid, uint8_t type, uint8_t channel, const bytes_t &payload)
{
    bytes_t v = {0x00, 0x01, 0x00, iid, type, channel};
    // The length field holds the payload size without padding: 5 bytes of payload are padded to 8,
    // but the field says 5.
    put16(v, static_cast<uint16_t>(payload.size()));
    v.resize(16, 0);
    v.insert(v.end(), payload.begin(), payload.end());
    v.resize(16 + (payload.size() + 3) / 4 * 4, 0);
    // Taken after the padding and before the checksum itself is appended, so it covers header,
    // payload and padding.
    uint32_t sum = checksum_of(v);
    put16(v, sum >> 16);
    put16(v, sum & 0xFFFF);
    return v;
}

bytes_t
eth_frame (const uint8_t *dst, const uint8_t *src, const bytes_t &packet)
{
    // Short frames are filled with zeros to 60 bytes, the Ethernet minimum without the frame check
    // sequence. A command without payload is 14 + 20 = 34 bytes and so gets 26 zeros. Tests
    // compare whole frames, so the daemon's padding is checked too.
    bytes_t f(std::max<size_t>(14 + packet.size(), 60), 0);
    std::copy(dst, dst + 6, f.begin());
    std::copy(src, src + 6, f.begin() + 6);
    f[12] = 0x88;
    f[13] = 0xF8;
    std::copy(packet.begin(), packet.end(), f.begin() + 14);
    return f;
}

// What the card answers: to the broadcast address, from 02:02:02:02:02:02,
// type + 0x80, the codes and the data.
bytes_t
expected_response (uint8_t iid, uint8_t type, uint8_t channel, uint16_t code, uint16_t reason,
                   const bytes_t &data = {})
{
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t card[6] = {2, 2, 2, 2, 2, 2};
    bytes_t payload;
    put16(payload, code);
    put16(payload, reason);
    payload.insert(payload.end(), data.begin(), data.end());
    return eth_frame(bcast, card, ncsi_packet(iid, type | 0x80, channel, payload));
}

// One daemon, one wire and one device side serve the whole suite, so the daemon's channel state
// and counts carry over from test to test. Only the device side's message list is emptied in
// between.
class SidebanddEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_ = new veth_pair();
        // The other pointers stay null here; SetUp then skips each test, and deleting null
        // pointers does nothing.
        if (!net_->ok()) {
            return;
        }
        // The card has its run directory, where the command socket goes.
        std::filesystem::create_directories(sdk::card_path("/var/run"));
        static sdk::test::temp_dir run_dir("sidebandd-e2e");
        // Set before the device side and the daemon start, so that both see the same directory;
        // the daemon inherits it through the environment.
        setenv("ZOVIPC_RUN_DIR", run_dir.path().c_str(), 1);
        pcap_ = new sdk::test::pcap_file(PCAP_OUT);
        device_ = new device_side();
        mctp_ = new mctp_test::peer();
        bmc_ = net_->in_bmc_ns([] { return new raw_port(net_->bmc_if, 0x88F8); });
        // Started last, when the device side, the MCTP peer and the controller's port are already
        // there to meet it.
        daemon_ = new daemon_process(net_->card_ns, SIDEBANDD_PROGRAM, "RBT:" + net_->card_if + ",MCTP");
        mctp_up_ = mctp_->accept_binding(10000);
    }
    static void TearDownTestSuite()
    {
        // The daemon ends first, while its peers still exist, and the namespaces go last, after
        // the processes and sockets that use them.
        delete daemon_;
        delete bmc_;
        delete mctp_;
        delete device_;
        delete pcap_;
        delete net_;
    }
    void SetUp() override
    {
        // The skip returns from SetUp before bmc_ is used, which is null when the namespaces could
        // not be made.
        if (!net_->ok()) {
            GTEST_SKIP() << "network namespaces cannot be made here (needs root, ip and veth)";
        }
        ASSERT_TRUE(bmc_->ok());
        ASSERT_TRUE(mctp_up_) << "the daemon did not open its MCTP bus";
        // Drops messages of earlier tests, so that each test counts from zero.
        device_->clear();
    }
    // Sends a command on the wire and returns the response frame.
    static std::optional<bytes_t> command(uint8_t iid, uint8_t type, uint8_t channel,
                                          const bytes_t &payload, int timeout_ms = 2000)
    {
        const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        bytes_t frame = eth_frame(bcast, k_bmc_mac, ncsi_packet(iid, type, channel, payload));
        pcap_->add(frame);
        if (!bmc_->send_frame(frame)) {
            return std::nullopt;
        }
        // Takes the next incoming frame without matching its instance id, so each response has to
        // be read before another command is sent.
        auto resp = bmc_->recv_frame(timeout_ms);
        if (resp) {
            pcap_->add(*resp);
        }
        return resp;
    }

    static inline veth_pair *net_;
    static inline sdk::test::pcap_file *pcap_;
    static inline device_side *device_;
    static inline mctp_test::peer *mctp_;
    static inline raw_port *bmc_;
    static inline daemon_process *daemon_;
    static inline bool mctp_up_;
};

// A configuration message of the device side: kind, operation and the
// payload's bytes from offset 32.
bytes_t
config_msg (uint8_t kind, uint8_t oper, const bytes_t &payload)
{
    // 56 bytes with the payload from 32 leave room for at most 24; a longer payload would be
    // copied past the end.
    bytes_t m(56, 0);
    m[0] = 37;
    m[8] = kind;
    m[12] = oper;
    std::copy(payload.begin(), payload.end(), m.begin() + 32);
    return m;
}

TEST_F(SidebanddEndToEnd, BothTransportsAreUp)
{
    EXPECT_TRUE(daemon_->running());
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    ASSERT_NE(board, nullptr);
    // Written by the daemon's process and read in this one, so the board state has to be shared
    // between them. 1 is the value the startup test expects when the named transports came up.
    EXPECT_EQ(board->cpld_regs[sdk::lib::CPLD_REG_NCSI_BOOT_STATUS], 1);
}

TEST_F(SidebanddEndToEnd, VlanFilterReachesTheDeviceSide)
{
    auto resp = command(0x21, pkt::SET_VLAN_FILTER, 1, {0, 0, 0, 100, 0, 0, 2, 1});
    ASSERT_TRUE(resp);
    EXPECT_EQ(*resp, expected_response(0x21, pkt::SET_VLAN_FILTER, 1, 0, 0));
    EXPECT_GE(resp->size(), 60u);
    auto msgs = device_->await_messages(1);
    ASSERT_EQ(msgs.size(), 1u);
    // VLAN 100 comes big-endian as 0, 100 and goes on as a little-endian 32-bit value, 100, 0, 0,
    // 0. The command's last two bytes, 2 and 1, end up before and after it.
    EXPECT_EQ(msgs[0], config_msg(0, 0, {2, 0, 0, 0, 100, 0, 0, 0, 1}));
}

TEST_F(SidebanddEndToEnd, MacAndChannelCommandsGiveTheirRecords)
{
    struct {
        uint8_t type;
        bytes_t payload;
    } const commands[] = {
        {pkt::SET_MAC_ADDRESS, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 1, 1}},
        {pkt::ENABLE_CHANNEL, {}},
        {pkt::ENABLE_CHANNEL_NETWORK_TX, {}},
        {pkt::RESET_CHANNEL, {0, 0, 0, 0}},
    };
    uint8_t iid = 0x30;
    for (const auto &c : commands) {
        auto resp = command(iid, c.type, 1, c.payload);
        ASSERT_TRUE(resp) << int(c.type);
        EXPECT_EQ(*resp, expected_response(iid, c.type, 1, 0, 0)) << int(c.type);
        iid++;
    }
    // The address 00:11:22:33:44:55 is passed on with its bytes reversed and filled to eight. The
    // channel records build on each other: enabling sets rx, the next command adds tx, and the
    // reset record still carries both. An earlier test that enabled tx would change the first of
    // them.
    const std::vector<bytes_t> expected = {
        config_msg(1, 0, {1, 0, 0, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 1}),
        config_msg(5, 1, {0, 1, 0, 1}),    // (tx, rx, reset) = (0, 1, 0)
        config_msg(5, 1, {1, 1, 0, 1}),
        config_msg(5, 1, {1, 1, 1, 1}),
    };
    EXPECT_EQ(device_->await_messages(4), expected);
}

TEST_F(SidebanddEndToEnd, RefusedAndUnknownCommandsAreAnswered)
{
    auto refused = command(0x40, pkt::ENABLE_CHANNEL, 3, {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, expected_response(0x40, pkt::ENABLE_CHANNEL, 3, 1, 2));
    auto unknown = command(0x41, 0x50, 0, {});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, expected_response(0x41, 0x50, 0, 3, 0x7FFF));

    bytes_t bad = ncsi_packet(0x42, pkt::ENABLE_CHANNEL, 0, {});
    // Flips one bit in the last checksum byte and leaves the rest of the packet valid, so only the
    // checksum can be the reason for the silence.
    bad.back() ^= 1;
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    ASSERT_TRUE(bmc_->send_frame(eth_frame(bcast, k_bmc_mac, bad)));
    EXPECT_FALSE(bmc_->recv_frame(300));
    // Does not wait itself; the 300 ms spent above were the time in which a stray message could
    // have come.
    EXPECT_TRUE(device_->await_messages(0).empty());
}

TEST_F(SidebanddEndToEnd, LinkStatusComesFromTheDeviceSide)
{
    // The device side's speed value 6 is reported as code 13, and 13 << 1 | 1 gives the 0x1B
    // expected below.
    auto up = command(0x50, pkt::GET_LINK_STATUS, 1, {});
    ASSERT_TRUE(up);
    // Link up (bit 0) at 100G (code 13 in bits 1 to 4).
    EXPECT_EQ(*up, expected_response(0x50, pkt::GET_LINK_STATUS, 1, 0, 0,
                                     {0, 0, 0, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Without an answer the engine keeps what it had for the port; port 0
    // never had any.
    device_->answer_port_info = false;
    // The response must still come within the two seconds of command, so the daemon's wait for the
    // device side has to end sooner.
    auto none = command(0x51, pkt::GET_LINK_STATUS, 0, {});
    // Restored before the assertion, so that a failure here does not leave the device side silent
    // for later tests.
    device_->answer_port_info = true;
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, expected_response(0x51, pkt::GET_LINK_STATUS, 0, 0, 0, bytes_t(12, 0)));
}

TEST_F(SidebanddEndToEnd, MctpAnswersTheSendersEndpointAndTag)
{
    // Over MCTP the packet follows a message type byte, 0x02 for NC-SI, with no Ethernet header
    // and no filling to 60 bytes.
    bytes_t msg = {0x02};
    bytes_t packet = ncsi_packet(0x60, pkt::SET_VLAN_FILTER, 1, {0, 0, 0, 100, 0, 0, 2, 1});
    msg.insert(msg.end(), packet.begin(), packet.end());
    // Sent from endpoint 0x1D with tag 5 and the owner bit; the response goes to 0x1D with the
    // same tag but without that bit.
    ASSERT_TRUE(mctp_->send_frame({0, 0x1D, 5 | MCTP_TAG_OWNER, msg}));
    auto frame = mctp_->recv_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dest, 0x1D);
    EXPECT_EQ(frame->src, 0);
    EXPECT_EQ(frame->tag, 5);
    bytes_t expected = {0x02};
    bytes_t resp = ncsi_packet(0x60, pkt::SET_VLAN_FILTER | 0x80, 1, {0, 0, 0, 0});
    expected.insert(expected.end(), resp.begin(), resp.end());
    EXPECT_EQ(frame->message, expected);
    EXPECT_EQ(device_->await_messages(1).size(), 1u);
}

TEST_F(SidebanddEndToEnd, CommandSocketDumpsTheCounts)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ncsi::CommandCtxt req;
    req.set_cmd(ncsi::CMD_DUMP_STATS);
    auto r = cmd_request(sdk::card_path("/var/run/cmd_server_sock_ncsi"), req.SerializeAsString(),
                         fds[1]);
    // As long as this end stayed open here, the read loop below would never see the end of the
    // pipe.
    close(fds[1]);
    ASSERT_TRUE(r.connected);
    // The dump goes to the passed descriptor, so nothing is expected on the socket itself.
    EXPECT_EQ(r.reply, "");
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) {
        text.append(buf, n);
    }
    close(fds[0]);    // read to the end: the daemon closed its copy
    EXPECT_NE(text.find("set_vlan_filter "), std::string::npos);
    // The count must not be zero. It comes from VLAN commands of earlier tests, since the daemon
    // is shared by the suite.
    EXPECT_EQ(text.find("set_vlan_filter 0\n"), std::string::npos);
}

}    // namespace

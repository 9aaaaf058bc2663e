/*
 * Drives the command handler through a real event loop, with a socket pair as the transport and an
 * IPC service that writes down its calls. A test encodes a command, delivers it to the far end of
 * the pair and runs the loop once; the handler then reads it, calls the service where needed and
 * leaves its response in the transport's sent list. Everything happens on one thread, so results
 * can be checked as soon as the loop returns. The fixture builds a new loop, service, transport
 * and handler for each test, while the engine's counters and link facts outlive them.
 */
#include <ev.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sdk/platform/ncsi/ncsi_packet.hpp"

namespace {

using namespace sdk::platform::ncsi;
using packet::packet_s;

// A transport over one end of a socket pair; the test holds the other end.
class pair_transport final : public transport {
public:
    explicit pair_transport(bool usable = true) : transport("pair"), usable_(usable)
    {
        // SOCK_SEQPACKET keeps packet boundaries, so one recv yields one command. SOCK_NONBLOCK
        // makes recv return -1 once the queue is empty, which is what ends the handler's read
        // loop.
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds_);
    }
    ~pair_transport() override
    {
        close(fds_[0]);
        close(fds_[1]);
    }
    // A negative result makes the factory give up; the socket pair exists either way and is closed
    // by the destructor.
    int32_t Init(void) override { return usable_ ? fds_[0] : -1; }
    ssize_t SendPkt(void *buf, size_t len) override
    {
        // The bytes are copied before the buffer, which GetSendBuf took from calloc, is freed.
        sent.emplace_back(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
        free(buf);
        return len;
    }
    ssize_t RecvPkt(void *buf, size_t size, size_t &hdr_len) override
    {
        // There is no prefix on this transport, so the whole message goes to the packet decoder.
        hdr_len = 0;
        return recv(fds_[0], buf, size, 0);
    }
    int GetFd(void) override { return fds_[0]; }
    void *GetSendBuf(size_t len, size_t &pad) override
    {
        pad = 0;
        return calloc(1, len);
    }
    // This only queues the bytes; the handler sees them when the loop next runs.
    void deliver(const std::vector<uint8_t> &bytes) { send(fds_[1], bytes.data(), bytes.size(), 0); }
    std::vector<std::vector<uint8_t>> sent;

private:
    bool usable_;
    int fds_[2];
};

// Records what the engine asks; refuses channels from `refuse_from` on.
class recording_ipc final : public IpcService {
public:
    int SetVlanFilter(const vlan_filter_req_t &r) override
    {
        return note("vlan_filter", r.channel, r.filter_idx, r.vlan_id, r.enable);
    }
    int SetVlanMode(const vlan_mode_req_t &r) override
    {
        return note("vlan_mode", r.channel, r.mode, r.enable);
    }
    int SetMacFilter(const mac_filter_req_t &r) override
    {
        return note("mac_filter", r.channel, r.filter_idx, r.mac_addr[0], r.mac_addr[5], r.enable);
    }
    int ReservedOp(const void *) override { return 0; }
    int EnableChannel(const channel_req_t &r) override { return note("enable", r.channel, r.flag); }
    int ResetChannel(const channel_req_t &r) override { return note("reset", r.channel, r.flag); }
    int EnableChannelTx(const channel_req_t &r) override { return note("tx", r.channel, r.flag); }
    int SetBcastFilter(const bcast_filter_req_t &r) override
    {
        return note("bcast", r.channel, r.settings);
    }
    int SetMcastFilter(const mcast_filter_req_t &r) override
    {
        return note("mcast", r.channel, r.settings);
    }
    int ReservedQuery(const void *) override { return -1; }
    int RequestPortInfo(uint32_t port) override { return note("port_info", port); }
    std::string GetFeatureProfile(void) override { return "base"; }

    std::vector<std::string> calls;
    // Channels 0 to 2 are accepted and 3 and up are refused.
    uint32_t refuse_from = 3;

private:
    template <typename... T>
    int note(const char *what, uint32_t channel, T... rest)
    {
        // The cast to uint32_t prints byte fields as numbers, not characters: a last address byte
        // of 0x55 appears as 85. The values follow in the order given, so a VLAN call reads
        // "vlan_filter 1 2 100 1" for channel, index, id and enable.
        std::string text = std::string(what) + " " + std::to_string(channel);
        ((text += " " + std::to_string(static_cast<uint32_t>(rest))), ...);
        // Noted before the decision, so refused calls are listed as well.
        calls.push_back(text);
        return channel >= refuse_from ? -1 : 0;
    }
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop_ = ev_loop_new(EVFLAG_AUTO);
        handler_ = CmdHndler::factory(ipc_, xport_, "base", loop_);
        ASSERT_NE(handler_, nullptr);
    }
    void TearDown() override
    {
        // The handler goes before the loop, because destroy stops its watchers on that loop. It
        // deletes the transport too, so the fixture must not.
        CmdHndler::destroy(handler_);
        ev_loop_destroy(loop_);
    }

    // Sends a command and returns the response, if one came.
    std::optional<packet_s> exchange(const packet_s &cmd)
    {
        return exchange_bytes(packet::encode(cmd));
    }
    std::optional<packet_s> exchange_bytes(const std::vector<uint8_t> &bytes)
    {
        // Emptied first, so that sent[0] can only be a response from this run.
        xport_->sent.clear();
        xport_->deliver(bytes);
        // Makes one pass without blocking. A deferred command therefore yields an empty result
        // here and stays queued in the handler.
        ev_run(loop_, EVRUN_NOWAIT);
        if (xport_->sent.empty()) {
            return std::nullopt;
        }
        return packet::decode(xport_->sent[0].data(), xport_->sent[0].size());
    }
    // Reads the first two payload bytes, and reason the next two, so the payload must hold at
    // least 4.
    static uint16_t code(const packet_s &r) { return packet::get16(&r.payload[0]); }
    static uint16_t reason(const packet_s &r) { return packet::get16(&r.payload[2]); }

    struct ev_loop *loop_ = nullptr;
    std::shared_ptr<recording_ipc> ipc_ = std::make_shared<recording_ipc>();
    // Owned by the handler from the factory call on; the pointer is kept only to deliver commands
    // and look at what was sent.
    pair_transport *xport_ = new pair_transport();
    CmdHndler *handler_ = nullptr;
};

TEST_F(Engine, CommandsReachTheIpcServiceAndAreAnswered)
{
    // In the VLAN filter row the bytes 0x20, 100 form 0x2064, yet the expected id is 100, so the
    // bits above the low 12 must not reach the service. In the MAC row the call shows index 1,
    // first byte 0, last byte 85 and enable 1.
    struct {
        uint8_t type;
        std::vector<uint8_t> payload;
        const char *call;    // null: the engine alone serves it
    } const cases[] = {
        {packet::CLEAR_INITIAL_STATE, {}, nullptr},
        {packet::SELECT_PACKAGE, {0, 0, 0, 1}, nullptr},
        {packet::DESELECT_PACKAGE, {}, nullptr},
        {packet::ENABLE_CHANNEL, {}, "enable 1 1"},
        {packet::DISABLE_CHANNEL, {0, 0, 0, 0}, "enable 1 0"},
        {packet::RESET_CHANNEL, {0, 0, 0, 0}, "reset 1 1"},
        {packet::ENABLE_CHANNEL_NETWORK_TX, {}, "tx 1 1"},
        {packet::DISABLE_CHANNEL_NETWORK_TX, {}, "tx 1 0"},
        {packet::SET_VLAN_FILTER, {0, 0, 0x20, 100, 0, 0, 2, 1}, "vlan_filter 1 2 100 1"},
        {packet::ENABLE_VLAN, {0, 0, 0, 2}, "vlan_mode 1 2 1"},
        {packet::DISABLE_VLAN, {}, "vlan_mode 1 0 0"},
        {packet::SET_MAC_ADDRESS, {0, 0x11, 0x22, 0x33, 0x44, 0x55, 1, 1},
         "mac_filter 1 1 0 85 1"},
        {packet::ENABLE_BROADCAST_FILTER, {0, 0, 0, 0x0F}, "bcast 1 15"},
        {packet::DISABLE_BROADCAST_FILTER, {}, "bcast 1 0"},
        {packet::ENABLE_GLOBAL_MULTICAST_FILTER, {0, 0, 0, 7}, "mcast 1 7"},
        {packet::DISABLE_GLOBAL_MULTICAST_FILTER, {}, "mcast 1 0"},
        {packet::GET_VERSION_ID, {}, nullptr},
        {packet::GET_CAPABILITIES, {}, nullptr},
    };
    // Changes with each case, so an answer to an earlier command would not pass for the current
    // one.
    uint8_t iid = 1;
    for (const auto &c : cases) {
        ipc_->calls.clear();
        auto resp = exchange({0, iid, c.type, 1, c.payload});
        ASSERT_TRUE(resp) << int(c.type);
        // The sum equals setting the response bit, since all types in the table are below 0x80:
        // 0x03 becomes 0x83.
        EXPECT_EQ(resp->type, c.type + 0x80);
        EXPECT_EQ(resp->iid, iid);
        EXPECT_EQ(resp->channel, 1);
        EXPECT_EQ(code(*resp), packet::RESP_COMPLETED) << int(c.type);
        // The whole list is compared, so an extra call fails the case, as does any call where none
        // is expected.
        EXPECT_EQ(ipc_->calls, c.call ? std::vector<std::string>{c.call}
                                      : std::vector<std::string>{})
            << int(c.type);
        iid++;
    }
}

TEST_F(Engine, RefusalsAndUnknownsGetTheirCodesDamageGetsNothing)
{
    // Channel 3 is the first that recording_ipc refuses, and its -1 must come back as a failed
    // response.
    auto refused = exchange({0, 1, packet::ENABLE_CHANNEL, 3, {}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(code(*refused), packet::RESP_FAILED);
    EXPECT_EQ(reason(*refused), packet::REASON_INVALID_PARAM);

    // Type 0x50 is not in cmd_type_e. Its response type is 0x50 | 0x80 = 0xD0, and its payload is
    // the two codes alone, 4 bytes.
    auto unknown = exchange({0, 2, 0x50, 0, {}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->type, 0xD0);
    EXPECT_EQ(code(*unknown), packet::RESP_UNSUPPORTED);
    EXPECT_EQ(reason(*unknown), packet::REASON_UNKNOWN_COMMAND);
    EXPECT_EQ(unknown->payload.size(), 4u);

    // Four payload bytes, where the accepted VLAN filter command above carries eight.
    auto short_payload = exchange({0, 3, packet::SET_VLAN_FILTER, 0, {0, 0, 0, 1}});
    ASSERT_TRUE(short_payload);
    EXPECT_EQ(reason(*short_payload), packet::REASON_INVALID_LENGTH);

    auto bytes = packet::encode({0, 4, packet::ENABLE_CHANNEL, 0, {}});
    // Flipping one bit of the last checksum byte makes decode fail, so the command is dropped
    // before it can reach the service.
    bytes.back() ^= 1;
    ipc_->calls.clear();
    EXPECT_FALSE(exchange_bytes(bytes));
    EXPECT_TRUE(ipc_->calls.empty());
}

TEST_F(Engine, LinkStatusWaitsForThePortsFacts)
{
    // Nothing is sent yet: the command is deferred, and the service has only been asked for the
    // facts of port 1.
    EXPECT_FALSE(exchange({0, 9, packet::GET_LINK_STATUS, 1, {}}));
    EXPECT_EQ(ipc_->calls, std::vector<std::string>{"port_info 1"});
    uint8_t xcvr[256] = {0x11};
    // Answers the waiting command within the call, so the loop need not run again before sent is
    // checked.
    populate_link_xcvr_info(1, true, 13, false, false, false, 0, 3, xcvr);
    ASSERT_EQ(xport_->sent.size(), 1u);
    auto resp = packet::decode(xport_->sent[0].data(), xport_->sent[0].size());
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->iid, 9);
    EXPECT_EQ(code(*resp), packet::RESP_COMPLETED);
    // The status word follows the 4 bytes of codes. Link up in bit 0 and speed 13 shifted by one
    // give 1 | 26 = 27.
    EXPECT_EQ(packet::get32(&resp->payload[4]), 1u | 13u << 1);
}

TEST_F(Engine, CommandLineDumpsTheCounts)
{
    // Makes the count at least 1. The counters are shared by the whole process, so the test checks
    // only that the number is not 0.
    exchange({0, 1, packet::GET_VERSION_ID, 0, {}});
    int fds[2];
    // The dump is read after it has been written, on the same thread, so it has to fit in the
    // pipe's buffer.
    ASSERT_EQ(pipe(fds), 0);
    cli_cmd_ctxt_s ctxt = {fds[1], CLI_CMD_DUMP_STATS};
    EXPECT_EQ(CmdHndler::HandleCliCmd(&ctxt), 0);
    close(fds[1]);
    // Zero-filled and read one byte short of its size, so the text is always terminated for
    // strstr.
    char text[4096] = {};
    ASSERT_GT(read(fds[0], text, sizeof(text) - 1), 0);
    close(fds[0]);
    EXPECT_NE(strstr(text, "get_version_id "), nullptr);
    // The space before and the newline after the 0 make this match a count of exactly 0, not one
    // such as 10.
    EXPECT_EQ(strstr(text, "get_version_id 0\n"), nullptr);
    // The descriptor is valid here, so it is the unknown command that is refused, before anything
    // is written.
    cli_cmd_ctxt_s other = {1, 1};
    EXPECT_EQ(CmdHndler::HandleCliCmd(&other), -1);
}

TEST(EngineFactory, UnusableTransportGivesNoHandler)
{
    struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    // Init returns -1, so the factory deletes the transport itself and starts no watcher; only the
    // loop is left to free.
    EXPECT_EQ(CmdHndler::factory(std::make_shared<recording_ipc>(), new pair_transport(false),
                                 "base", loop),
              nullptr);
    ev_loop_destroy(loop);
}

}    // namespace

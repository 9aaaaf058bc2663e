// NC-SI frames as the sideband daemon takes them in front of the engine:
// raw Ethernet frames on the interface its raw socket is bound to (a veth
// pair in a network namespace of this process), or MCTP frames on the I2C
// binding's bus, one after another as the management controller sends
// them. What must hold: a frame that carries a well-formed command, as the
// transport hands it on (after its Ethernet header; after the MCTP frame
// header and message type, for the card's endpoint or broadcast), gets
// exactly one response and any other frame none; every response is framed
// as the transport frames it (a broadcast Ethernet frame of at least 60
// bytes from the card's address with the NC-SI EtherType; an MCTP frame to
// the sender with its tag, owner flag cleared, and the NC-SI message type)
// and answers that command.
#include <ev.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/ncsi_host.hpp"
#include "fuzz/support.hpp"
#include "mctp/test_peer.hpp"
#include "sdk/card_root.hpp"
#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sdk/platform/ncsi/mctp_transport.hpp"
#include "sdk/platform/ncsi/ncsi_packet.hpp"
#include "sdk/platform/ncsi/rbt_transport.hpp"
#include "sidebandd/testnet/raw_port.hpp"
#include "sidebandd/testnet/veth_pair.hpp"

namespace {

using namespace sdk::platform::ncsi;
using frame_t = std::vector<uint8_t>;

constexpr char k_card_if[] = "fzcard";
constexpr char k_bmc_if[] = "fzbmc";


int
quiet (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

struct ev_loop *
process_loop (void)
{
    static struct ev_loop *loop = [] {
        sdk::lib::logger::trace_cb_ = quiet;
        setenv(sdk::CARD_ROOT_ENV, fuzz::scratch_dir().c_str(), 1);
        // The MCTP transport prints its lines on standard output.
        fuzz::expect(freopen("/dev/null", "w", stdout) != nullptr);
        return ev_loop_new(EVFLAG_AUTO);
    }();
    return loop;
}

// The wire between the card and the controller, made once: a veth pair in
// a network namespace of this process alone.
bool
make_wire (void)
{
    static const bool made = [] {
        return unshare(CLONE_NEWNET) == 0 &&
               sidebandd::testnet::run({"ip", "link", "set", "lo", "up"}) == 0 &&
               sidebandd::testnet::run({"ip", "link", "add", k_card_if, "type", "veth", "peer",
                                        "name", k_bmc_if}) == 0 &&
               sidebandd::testnet::run({"ip", "link", "set", k_card_if, "up"}) == 0 &&
               sidebandd::testnet::run({"ip", "link", "set", k_bmc_if, "up"}) == 0;
    }();
    return made;
}

// Tries until it succeeds or the time is up: the fuzzer's own timer
// interrupts a wait now and then, which then fails early.
template <typename Attempt>
auto
within (int timeout_ms, Attempt attempt)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        auto result = attempt(int(std::max<int64_t>(left.count(), 0)));
        if (result || left.count() <= 0) {
            return result;
        }
    }
}

bool
readable (int fd, int timeout_ms)
{
    return within(timeout_ms, [fd](int ms) {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    });
}

// The command a packet carries, as the engine reads it: none when damaged
// or a response.
std::optional<packet::packet_s>
command_in (const uint8_t *bytes, size_t len)
{
    auto p = packet::decode(bytes, len);
    if (p && (p->type & packet::k_response_bit)) {
        return std::nullopt;
    }
    return p;
}

void
expect_answers (const packet::packet_s &cmd, const uint8_t *bytes, size_t len)
{
    auto rsp = packet::decode(bytes, len);
    fuzz::expect(rsp && rsp->type == (cmd.type | packet::k_response_bit) && rsp->iid == cmd.iid &&
                 rsp->channel == cmd.channel && rsp->mc_id == cmd.mc_id &&
                 rsp->payload.size() >= 4);
}

// The input as frames: a 16-bit length, then that many bytes.
std::vector<frame_t>
frames_of (const uint8_t *data, size_t size)
{
    std::vector<frame_t> frames;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t len = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        frames.emplace_back(data + at + 2, data + at + 2 + len);
        at += 2 + len;
    }
    return frames;
}

// The two ends of the wire and the engine on the card's, made once: a
// packet socket's close waits for the kernel's grace period.
struct ethernet_s {
    sidebandd::testnet::raw_port bmc{k_bmc_if, NCSI_ETHERTYPE};
    rbt_transport *xport = new rbt_transport("RBT", k_card_if);
    CmdHndler *engine = CmdHndler::factory(std::make_shared<fuzz::ncsi_host>(), xport, "base",
                                           process_loop());
};

// Raw Ethernet: each frame sent from the controller's end; what reaches
// the card's socket is read there first, to know what the engine gets.
void
over_ethernet (const std::vector<frame_t> &frames)
{
    if (!make_wire()) {
        return;    // not root: there is no wire to fuzz
    }
    static ethernet_s *wire = new ethernet_s();
    fuzz::expect(wire->bmc.ok() && wire->engine != nullptr);
    struct ev_loop *loop = process_loop();
    const int fd = wire->xport->GetFd();
    for (const frame_t &f : frames) {
        if (f.size() < ETH_HDR_LEN || f.size() > ETH_HDR_LEN + 1500 || !wire->bmc.send_frame(f)) {
            continue;
        }
        // Behind up to two VLAN tags, which the card's end takes off.
        auto type_at = [&](size_t at) { return at + 2 <= f.size() ? f[at] << 8 | f[at + 1] : 0; };
        size_t at = 12;
        while (at < 20 && (type_at(at) == 0x8100 || type_at(at) == 0x88a8)) {
            at += 4;
        }
        const bool ncsi = type_at(at) == NCSI_ETHERTYPE;
        std::optional<packet::packet_s> cmd;
        if (readable(fd, ncsi ? 2000 : 0)) {
            uint8_t got[ETH_HDR_LEN + 1500];
            const ssize_t n = recv(fd, got, sizeof(got), MSG_PEEK);
            if (n > ssize_t(ETH_HDR_LEN)) {
                cmd = command_in(got + ETH_HDR_LEN, size_t(n) - ETH_HDR_LEN);
            }
            ev_run(loop, EVRUN_NOWAIT);
        }
        if (cmd) {
            auto rsp = within(5000, [&](int ms) { return wire->bmc.recv_frame(ms); });
            fuzz::expect(rsp && rsp->size() >= ETH_MIN_FRAME);
            const uint8_t head[ETH_HDR_LEN] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 2, 2, 2, 2, 2,
                                               NCSI_ETHERTYPE >> 8, NCSI_ETHERTYPE & 0xff};
            fuzz::expect(memcmp(rsp->data(), head, sizeof(head)) == 0);
            expect_answers(*cmd, rsp->data() + ETH_HDR_LEN, rsp->size() - ETH_HDR_LEN);
        }
        fuzz::expect(!wire->bmc.recv_frame(0));
    }
}

// MCTP: each frame as one packet of the bus (an empty packet is not sent:
// on this bus it reads as the controller closing it).
void
over_mctp (const std::vector<frame_t> &frames)
{
    struct ev_loop *loop = process_loop();
    mctp_test::peer bmc;
    fuzz::expect(bmc.listening());
    auto xport = new mctp_transport("MCTP");
    CmdHndler *h = CmdHndler::factory(std::make_shared<fuzz::ncsi_host>(), xport, "base", loop);
    fuzz::expect(h != nullptr && within(2000, [&](int ms) { return bmc.accept_binding(ms); }));
    for (const frame_t &f : frames) {
        if (f.empty() || !bmc.send_raw(f.data(), f.size())) {
            continue;
        }
        for (int i = 0; i < 10 && readable(xport->GetFd(), 0); i++) {
            ev_run(loop, EVRUN_NOWAIT);
        }
        fuzz::expect(!readable(xport->GetFd(), 0));
        auto in = mctp_frame::decode(f.data(), f.size());
        const bool ours = in && (in->dest == 0 || in->dest == MCTP_EID_BROADCAST);
        std::optional<packet::packet_s> cmd;
        if (ours && in->message.size() >= MCTP_HDR_LEN + MCTP_NCSI_HDR_LEN) {
            cmd = command_in(in->message.data() + MCTP_HDR_LEN,
                             in->message.size() - MCTP_HDR_LEN);
        }
        if (cmd) {
            auto rsp = within(1000, [&](int ms) { return bmc.recv_frame(ms); });
            fuzz::expect(rsp && rsp->dest == in->src && rsp->src == 0 &&
                         rsp->tag == (in->tag & MCTP_TAG_MASK) && !rsp->message.empty() &&
                         rsp->message[0] == MCTP_MSG_TYPE_NCSI);
            expect_answers(*cmd, rsp->message.data() + 1, rsp->message.size() - 1);
        }
        fuzz::expect(!bmc.recv_frame(0));
    }
    CmdHndler::destroy(h);
}

}    // namespace

// Byte 0 picks the transport (bit 0: MCTP); the frames follow.
extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::vector<frame_t> frames = frames_of(data + 1, size - 1);
    if (data[0] & 1) {
        over_mctp(frames);
    } else {
        over_ethernet(frames);
    }
    return 0;
}

// NC-SI commands answered per second by the sideband daemon over a veth
// pair (command frame out, response frame back), beside a raw-socket echo
// of a frame of the same size on the same pair: what the daemon and its
// engine add to the wire's own round trip. Needs root (network namespaces);
// skipped with a message otherwise.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sdk/platform/ncsi/ncsi_packet.hpp"
#include "sidebandd/testnet/daemon_process.hpp"
#include "sidebandd/testnet/raw_port.hpp"
#include "sidebandd/testnet/veth_pair.hpp"

namespace {

using namespace sidebandd::testnet;
namespace pkt = sdk::platform::ncsi::packet;

constexpr uint16_t k_echo_ethertype = 0x88B5;    // local experimental

frame_t
frame_of (uint16_t ethertype, const std::vector<uint8_t> &payload)
{
    frame_t f(12, 0xFF);
    for (int i = 6; i < 12; i++) {
        f[i] = 0x0A;
    }
    f.push_back(ethertype >> 8);
    f.push_back(ethertype & 0xFF);
    f.insert(f.end(), payload.begin(), payload.end());
    f.resize(std::max<size_t>(f.size(), 60), 0);
    return f;
}

frame_t
version_command (uint8_t iid)
{
    return frame_of(0x88F8, pkt::encode({0, iid, pkt::GET_VERSION_ID, 0, {}}));
}

// The pair, the daemon on the card's end and an echo on the same end.
struct wire_s {
    veth_pair net;
    std::string card_root;
    std::unique_ptr<daemon_process> daemon;
    std::unique_ptr<raw_port> ncsi;
    std::unique_ptr<raw_port> echo_port;
    pid_t echo = -1;
    bool up = false;

    wire_s()
    {
        if (!net.ok()) {
            return;
        }
        // The daemon's card paths and IPC sockets in a directory of their own.
        char dir[] = "/tmp/ncsi-bench.XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return;
        }
        card_root = dir;
        setenv("CARD_ROOT", dir, 1);
        setenv("ZOVIPC_RUN_DIR", dir, 1);
        daemon = std::make_unique<daemon_process>(net.card_ns, SIDEBANDD_PROGRAM,
                                                  "RBT:" + net.card_if);
        echo = fork();
        if (echo == 0) {
            execlp("ip", "ip", "netns", "exec", net.card_ns.c_str(), ECHO_PROGRAM,
                   net.card_if.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        ncsi.reset(net.in_bmc_ns([this] { return new raw_port(net.bmc_if, 0x88F8); }));
        echo_port.reset(
            net.in_bmc_ns([this] { return new raw_port(net.bmc_if, k_echo_ethertype); }));
        // The daemon is up once it answers; the echo once it echoes.
        for (int i = 0; i < 100 && !up; i++) {
            up = ncsi->send_frame(version_command(0)) && ncsi->recv_frame(100).has_value();
        }
        bool echoing = false;
        for (int i = 0; i < 100 && up && !echoing; i++) {
            echoing = echo_port->send_frame(frame_of(k_echo_ethertype, {})) &&
                      echo_port->recv_frame(100).has_value();
        }
        up = up && echoing;
    }
    ~wire_s()
    {
        if (echo > 0) {
            kill(echo, SIGKILL);
            waitpid(echo, nullptr, 0);
        }
        daemon.reset();
        if (!card_root.empty()) {
            std::filesystem::remove_all(card_root);
        }
    }
};

wire_s &
wire (void)
{
    static wire_s w;
    return w;
}

void
BM_NcsiCommandRoundTrip (benchmark::State &state)
{
    if (!wire().up) {
        state.SkipWithError("no veth pair with the daemon (needs root and ip)");
        return;
    }
    uint8_t iid = 1;
    for (auto _ : state) {
        frame_t cmd = version_command(iid++);
        if (!wire().ncsi->send_frame(cmd) || !wire().ncsi->recv_frame()) {
            state.SkipWithError("no response");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void
BM_RawEchoRoundTrip (benchmark::State &state)
{
    if (!wire().up) {
        state.SkipWithError("no veth pair with the echo (needs root and ip)");
        return;
    }
    // The same size as the command frame.
    frame_t frame = frame_of(k_echo_ethertype, std::vector<uint8_t>(version_command(1).size() - 14));
    for (auto _ : state) {
        if (!wire().echo_port->send_frame(frame) || !wire().echo_port->recv_frame()) {
            state.SkipWithError("no echo");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_NcsiCommandRoundTrip)->UseRealTime();
BENCHMARK(BM_RawEchoRoundTrip)->UseRealTime();

}    // namespace

BENCHMARK_MAIN();

// The packet engine end to end: the agent as the run command starts it,
// `pktengine --uplink 1=tap:ptap0` beside it and the host-driver simulator
// over the bus bringing eth0's first LIF up; frames posted by the host
// leave on ptap0 byte for byte, frames written to ptap0 land in the
// simulator's buffers (or are counted where they cannot), each completion's
// interrupt reaches the host as its MSI. Each step is a case of its own, run
// in order on the one agent and engine; the frames on ptap0 are kept in
// ptap0.pcap beside the test's output (its card root).
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostside/host.hpp"
#include "hostside/msi_listener.hpp"
#include "hostsim/data_queue.hpp"
#include "hostsim/doorbell.hpp"
#include "hostsim/host_function.hpp"
#include "linkmgr/port_signal.hpp"
#include "own_network.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/eventually.hpp"
#include "tap_peer.hpp"

namespace {

using e2e::agent_process;
using e2e::frame_t;
using e2e::hostsim;
using e2e::run_result;

constexpr const char *TAP = "ptap0";
constexpr const char *HOST_MAC_TEXT = "02:00:00:00:00:01";
constexpr uint8_t HOST_MAC[6] = {0x02, 0, 0, 0, 0, 0x01};
constexpr uint8_t OTHER_MAC[6] = {0x02, 0, 0, 0, 0, 0x77};
constexpr const char *VF_MAC_TEXT = "02:00:00:00:00:02";
constexpr uint8_t VF_MAC[6] = {0x02, 0, 0, 0, 0, 0x02};
constexpr uint8_t PEER_MAC[6] = {0x02, 0, 0, 0, 0, 0xAA};

// The LIF's rings, at host bus addresses of the test's choosing.
constexpr uint64_t TXQ_RING = 0x100000, TXQ_CQ = 0x110000, TXQ_SG = 0x120000;
constexpr uint64_t RXQ_RING = 0x200000, RXQ_CQ = 0x210000;
constexpr uint64_t TSO_RING = 0x300000, TSO_CQ = 0x310000, TSO_SG = 0x320000;
constexpr uint64_t TSO_BUF = 0x400000;
constexpr size_t TSO_PAYLOAD = 65536 - 54, TSO_MSS = 1448;
constexpr unsigned RING_SIZE = 6;
// The queues' interrupts (of the LIF) and the MSI-X messages the host gives
// them.
constexpr unsigned RXQ_INTR = 1, TXQ_INTR = 2;
constexpr uint64_t MSI_ADDR = 0xFEE00000;
constexpr uint32_t MSI_DATA = 0x4000;
// Q_INIT flags: interrupt, enable, SG ring.
constexpr unsigned QF_IRQ = 0x1, QF_ENA = 0x2, QF_SG = 0x4;

std::string
card_dir (void)
{
    const char *root = getenv("CARD_ROOT");
    return root ? root : "/tmp";
}

// A frame of len bytes from the peer to mac, of an experimental EtherType.
frame_t
frame_to (const uint8_t (&mac)[6], size_t len, uint8_t seed)
{
    frame_t f(len);
    memcpy(f.data(), mac, 6);
    memcpy(f.data() + 6, PEER_MAC, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (size_t i = 14; i < len; i++) {
        f[i] = uint8_t(seed + i * 3);
    }
    return f;
}

std::string
hex (const frame_t &f, const char *sep = "")
{
    std::string s;
    char b[4];
    for (uint8_t v : f) {
        snprintf(b, sizeof(b), "%s%02x", s.empty() ? "" : sep, v);
        s += b;
    }
    return s;
}

// The engine in a process of its own, its output in a file beside the
// capture.
class engine_process {
public:
    void start(const std::string &args)
    {
        const std::string cmd = std::string("exec ") + PKTENGINE + " " + args;
        const char *const argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
        pid_ = e2e::spawn_logged(out_, argv);
        ASSERT_GE(pid_, 0);
    }
    bool running(void)
    {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // SIGTERM; the exit status.
    int stop(void)
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string output(void) const { return sdk::test::file_contents(out_); }

private:
    std::string out_ = card_dir() + "/pktengine.out";
    pid_t pid_ = -1;
    int status_ = -1;
};

// Ethernet, IPv4 and TCP headers (54 bytes) of a packet from the host to
// the peer with payload bytes.
frame_t
tcp_headers (size_t payload)
{
    frame_t h(54, 0);
    memcpy(h.data(), PEER_MAC, 6);
    memcpy(h.data() + 6, HOST_MAC, 6);
    h[12] = 0x08;
    const uint16_t total = uint16_t(40 + payload);
    const uint8_t ip[20] = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 1, 0x40, 0, 64, 6,
                            0,    0, 10,                 0,             0, 1, 10,   0, 0, 2};
    memcpy(h.data() + 14, ip, sizeof(ip));
    const uint8_t tcp[20] = {0x04, 0xD2, 0, 80, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x18, 0xFF, 0xFF};
    memcpy(h.data() + 34, tcp, sizeof(tcp));
    return h;
}

// The host address of eth0's PF's BAR 2 (its first Ethernet PF behind
// port 0, as the simulator over the bus finds it); 0 when there is none.
uint64_t
pf_bar2 (hostside::host &h)
{
    if (h.enumerate() != hostside::OK) {
        return 0;
    }
    for (const hostside::function_s &f : h.functions()) {
        if (f.deviceid == PCIEHDEVICE_ETH_PF_ID && !f.vf && !f.bars.empty() &&
            f.bars[0].index == 0) {
            for (const hostside::bar_s &bar : f.bars) {
                if (bar.index == 2) {
                    return bar.addr;
                }
            }
            return 0;
        }
    }
    return 0;
}

// In a process of its own, as a driver: the TSO packet posted through the
// simulator's transmit queue on queue hw_index of hw_type of eth0's first
// LIF (lif its hardware id), the headers alone in the first descriptor with
// two SG pieces, the rest in the second with one, then its doorbell in
// BAR 2; 0 when done.
int
post_tso (uint32_t lif, uint8_t hw_type, uint32_t hw_index, const frame_t &headers)
{
    if (sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr) != sdk::lib::PAL_RET_OK) {
        return 1;
    }
    hostside::config_s cfg;
    hostside::host h(cfg);
    const uint64_t bar2 = pf_bar2(h);
    if (bar2 == 0) {
        return 2;
    }
    const hostsim::host_function fn(uint16_t(lif), true);
    constexpr uint16_t PIECE = 16384;
    const uint64_t data = TSO_BUF + 0x10000;
    frame_t payload(TSO_PAYLOAD);
    for (size_t i = 0; i < payload.size(); i++) {
        payload[i] = uint8_t(i * 7);
    }
    if (!fn.write(TSO_BUF, headers) || !fn.write(data, payload)) {
        return 3;
    }
    hostsim::tx_queue txq(fn, {TSO_RING, TSO_CQ, TSO_SG, RING_SIZE, hostsim::TX_SG_SLOT_V0},
                          hostsim::bar_doorbell({&h, bar2, 0, hw_type, hw_index}));
    hostsim::tx_desc_s first;
    first.opcode = VORTA_TXQ_DESC_OPCODE_TSO;
    first.flags = VORTA_TXQ_DESC_FLAG_TSO_SOT;
    first.hdr_len = uint16_t(headers.size());
    first.mss = uint16_t(TSO_MSS);
    first.pieces = {{TSO_BUF, uint16_t(headers.size())}, {data, PIECE}, {data + PIECE, PIECE}};
    hostsim::tx_desc_s last;
    last.opcode = VORTA_TXQ_DESC_OPCODE_TSO;
    last.flags = VORTA_TXQ_DESC_FLAG_TSO_EOT;
    last.pieces = {{data + 2 * PIECE, PIECE},
                   {data + 3 * PIECE, uint16_t(TSO_PAYLOAD - 3 * PIECE)}};
    if (!txq.post(first) || !txq.post(last)) {
        return 4;
    }
    return txq.ring() ? 0 : 5;
}

// The port's signal word as the link manager reads it: 1 or 0, 255 when it
// cannot be read (in a process of its own, which maps the card).
int
port_signal (uint32_t port)
{
    return sdk::test::in_child([port] {
        bool signal = false;
        return sdk::linkmgr::port_signal_read(port, &signal) ? int(signal) : 255;
    });
}

// The values printed after "name " in an output, in order.
std::vector<uint32_t>
answers (const std::string &output, const std::string &name)
{
    std::vector<uint32_t> values;
    const std::regex re(name + " ([0-9]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), re);
         it != std::sregex_iterator(); ++it) {
        values.push_back(uint32_t(std::stoul((*it)[1])));
    }
    return values;
}

// The LIF ids the agent printed, in order (eth0's first LIF first).
std::vector<uint32_t>
lif_ids (const std::string &output)
{
    return answers(output, "Lif Info lif_id");
}

// The engine's counter of a --show line ("drop no_destination 3").
uint64_t
shown (const std::string &line_head)
{
    const run_result r = e2e::run(PKTENGINE, "--show");
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.output, m, std::regex(line_head + " ([0-9]+)"))) {
        return UINT64_MAX;
    }
    return std::stoull(m[1]);
}

// One MSI-X entry as the host programs it.
struct msix_entry_s {
    uint32_t index;
    uint64_t addr;
    uint32_t data;
};

// As a driver does behind port 0: eth0's PF (the first Ethernet function)
// gets the entries, unmasked with their interrupts, and its MSI-X enabled.
int
msix_program (const std::vector<msix_entry_s> &entries)
{
    constexpr uint8_t CAP_MSIX = 0x11;
    constexpr uint32_t CLASS_ETHERNET = 0x020000;
    hostside::config_s cfg;
    hostside::host h(cfg);
    if (int rc = h.enumerate(); rc != hostside::OK) {
        return rc;
    }
    const hostside::function_s *pf = nullptr;
    for (const hostside::function_s &f : h.functions()) {
        if (!f.vf && f.classcode == CLASS_ETHERNET && pf == nullptr) {
            pf = &f;
        }
    }
    if (pf == nullptr || pf->bars.empty()) {
        return hostside::BAD_ARG;
    }
    const uint64_t bar0 = pf->bars[0].addr;
    for (const msix_entry_s &e : entries) {
        const uint64_t at = bar0 + PCIEHDEVICE_MSIX_TABLE_OFFSET + 16ull * e.index;
        const uint64_t ctrl = bar0 + VORTA_INTR_CTRL_OFFSET + VORTA_INTR_CTRL_STRIDE * e.index;
        for (const auto &[addr, value] : {std::pair<uint64_t, uint64_t>{at, e.addr},
                                          {at + 8, e.data},
                                          {at + 12, 0},
                                          {ctrl + offsetof(vorta_intr_ctrl, mask), 0}}) {
            if (int rc = h.mem_write(addr, addr == at ? 8 : 4, value); rc != hostside::OK) {
                return rc;
            }
        }
    }
    uint32_t ptr = 0, id = 0;
    if (int rc = h.cfg_read(pf->bdf, 0x34, 1, &ptr); rc != hostside::OK) {
        return rc;
    }
    while (ptr != 0 && h.cfg_read(pf->bdf, uint16_t(ptr), 1, &id) == hostside::OK && id != CAP_MSIX) {
        h.cfg_read(pf->bdf, uint16_t(ptr + 1), 1, &ptr);
    }
    if (ptr == 0) {
        return hostside::UNSUPPORTED;
    }
    uint32_t control = 0;
    h.cfg_read(pf->bdf, uint16_t(ptr + 2), 2, &control);
    // Enabled, the function mask (bit 14) clear.
    return h.cfg_write(pf->bdf, uint16_t(ptr + 2), 2, (control & ~0x4000u) | 0x8000u);
}

class PktEngineE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!agent_test::own_network::usable()) {
            return;
        }
        ipc_dir_ = new sdk::test::temp_dir("pktengine-e2e-ipc");
        setenv("ZOVIPC_RUN_DIR", ipc_dir_->path().c_str(), 1);
        agent_ = new agent_process();
        agent_->start();
        engine_ = new engine_process();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        if (engine_) {
            engine_->stop();
        }
        if (agent_) {
            agent_->kill_if_running();
        }
        e2e::remove_metrics_segment();
        delete engine_;
        delete agent_;
        delete ipc_dir_;
        peer_ = nullptr;
        engine_ = nullptr;
        agent_ = nullptr;
    }
    void SetUp() override
    {
        if (!agent_test::own_network::usable()) {
            GTEST_SKIP() << "a network namespace of its own and a TAP need root";
        }
        ASSERT_NE(agent_, nullptr);
    }

    static agent_process *agent_;
    static engine_process *engine_;
    static e2e::tap_peer *peer_;
    static sdk::test::temp_dir *ipc_dir_;
};

agent_process *PktEngineE2E::agent_ = nullptr;
engine_process *PktEngineE2E::engine_ = nullptr;
e2e::tap_peer *PktEngineE2E::peer_ = nullptr;
sdk::test::temp_dir *PktEngineE2E::ipc_dir_ = nullptr;

TEST_F(PktEngineE2E, Step1_EngineAttachesTheTapOnceTheAgentIsUp)
{
    ASSERT_TRUE(agent_->lifs_read_back()) << agent_->output();
    engine_->start(std::string("--uplink 1=tap:") + TAP);
    ASSERT_TRUE(sdk::test::eventually(
        [&] { return if_nametoindex(TAP) != 0 || !engine_->running(); }));
    ASSERT_TRUE(engine_->running()) << engine_->output();
    peer_ = new e2e::tap_peer(TAP, card_dir() + "/" + TAP + ".pcap");
    ASSERT_TRUE(peer_->usable());
    EXPECT_EQ(port_signal(1), 1) << "the attached uplink gives port 1 its signal";
}

TEST_F(PktEngineE2E, Step2_HostBringsTheLifUpOverTheBus)
{
    char cmds[512];
    snprintf(cmds, sizeof(cmds),
             "-b 0 identify lif_init 0 q_init 3 0 %u %#llx %#llx %#llx %u %u "
             "q_init 2 0 %u %#llx %#llx 0 %u %u q_control 3 0 1 q_control 2 0 1 "
             "rx_filter_add_mac 0 %s",
             RING_SIZE, (unsigned long long)TXQ_RING, (unsigned long long)TXQ_CQ,
             (unsigned long long)TXQ_SG, QF_IRQ | QF_ENA | QF_SG, TXQ_INTR, RING_SIZE,
             (unsigned long long)RXQ_RING, (unsigned long long)RXQ_CQ, QF_IRQ | QF_ENA, RXQ_INTR,
             HOST_MAC_TEXT);
    const run_result r = hostsim(cmds);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(sdk::test::occurrences(r.output, "q_init status 0 "), 2u) << r.output;
    EXPECT_EQ(sdk::test::occurrences(r.output, "q_control status 0"), 2u) << r.output;
}

TEST_F(PktEngineE2E, Step3_APostedFrameLeavesOnTheTapByteForByte)
{
    ASSERT_NE(peer_, nullptr);
    const frame_t f = frame_to(PEER_MAC, 200, 1);
    const run_result r = hostsim("-b 0 tx 0 0 " + hex(f));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tx comp_index 0 status 0"), std::string::npos) << r.output;
    const auto got = peer_->receive([&](const frame_t &g) { return g == f; }, 1);
    EXPECT_EQ(got.size(), 1u) << engine_->output();
}

TEST_F(PktEngineE2E, Step4_AFrameForTheLifsMacLandsWithItsCompletion)
{
    ASSERT_NE(peer_, nullptr);
    run_result r = hostsim("-b 0 rx 0 0 8");
    ASSERT_EQ(r.status, 0) << r.output;
    const frame_t f = frame_to(HOST_MAC, 120, 2);
    ASSERT_TRUE(peer_->send(f));
    r = hostsim("-b 0 rx 0 0 0 1");
    ASSERT_EQ(r.status, 0) << r.output << engine_->output();
    EXPECT_NE(r.output.find("rx comp_index 0 status 0 len 120 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  frame " + hex(f, " ") + "\n"), std::string::npos) << r.output;
}

// The host's MSI-X entry of each queue's interrupt (programmed and enabled
// through the PF's BAR 0 and configuration space, as a driver does): a
// received frame's completion reaches the host's MSI listener of port 0
// as the receive queue's entry, a sent one's as the transmit queue's.
TEST_F(PktEngineE2E, Step5_EachCompletionsInterruptReachesTheHostAsItsMsi)
{
    ASSERT_NE(peer_, nullptr);
    hostside::msi_listener listener(0);
    ASSERT_TRUE(listener.ok()) << listener.error();
    ASSERT_EQ(msix_program({{RXQ_INTR, MSI_ADDR, MSI_DATA + RXQ_INTR},
                            {TXQ_INTR, MSI_ADDR, MSI_DATA + TXQ_INTR}}),
              hostside::OK);

    run_result r = hostsim("-b 0 rx 0 0 1");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(peer_->send(frame_to(HOST_MAC, 90, 6)));
    intr_msi_s msg{};
    ASSERT_TRUE(listener.wait(&msg, std::chrono::seconds(10))) << engine_->output();
    EXPECT_EQ(msg.addr, MSI_ADDR);
    EXPECT_EQ(msg.data, MSI_DATA + RXQ_INTR);
    r = hostsim("-b 0 rx 0 0 0 1");
    EXPECT_EQ(r.status, 0) << r.output;

    r = hostsim("-b 0 tx 0 0 " + hex(frame_to(PEER_MAC, 70, 7)));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(listener.wait(&msg, std::chrono::seconds(10))) << engine_->output();
    EXPECT_EQ(msg.data, MSI_DATA + TXQ_INTR);
}

TEST_F(PktEngineE2E, Step6_AFrameForAnotherMacDoesNotLandAndIsCounted)
{
    ASSERT_NE(peer_, nullptr);
    const uint64_t before = shown("drop no_destination");
    ASSERT_NE(before, UINT64_MAX);
    ASSERT_TRUE(peer_->send(frame_to(OTHER_MAC, 80, 3)));
    EXPECT_TRUE(sdk::test::eventually([&] { return shown("drop no_destination") > before; }));
    const run_result r = hostsim("-b 0 rx 0 0 0 0");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("rx comp_index"), std::string::npos) << r.output;
}

// The LIF's counters as the agent copies them into the information block
// the simulator handed over at LIF_INIT (every 100 ms): the frames the host
// sent and the ones it received.
TEST_F(PktEngineE2E, Step7_TheLifsCountersInTheHostBlockShowBothWays)
{
    run_result r;
    const auto counted = [&] {
        r = hostsim("-b 0 lif_stats 0");
        const std::vector<uint32_t> tx = answers(r.output, "tx_ucast_packets");
        const std::vector<uint32_t> rx = answers(r.output, "rx_ucast_packets");
        return r.status == 0 && tx.size() == 1 && rx.size() == 1 && tx[0] >= 1 && rx[0] >= 1;
    };
    EXPECT_TRUE(sdk::test::eventually(counted)) << r.output;
    EXPECT_EQ(answers(r.output, "link_status").size(), 1u) << r.output;
}

// A 64 KiB TCP packet posted for TSO with an MSS of 1448 (over two
// descriptors and their SG elements, on a transmit queue of its own) leaves
// as segments of at most 1448 payload bytes that carry all of it. The
// descriptors go through the simulator's transmit queue and its doorbell
// in BAR 2, as a driver posts them.
TEST_F(PktEngineE2E, Step8_ATsoPacketLeavesAsSegmentsOfTheMss)
{
    ASSERT_NE(peer_, nullptr);
    char cmd[256];
    snprintf(cmd, sizeof(cmd), "-b 0 q_init 3 1 %u %#llx %#llx %#llx %u", RING_SIZE,
             (unsigned long long)TSO_RING, (unsigned long long)TSO_CQ,
             (unsigned long long)TSO_SG, QF_ENA | QF_SG);
    const run_result r = hostsim(cmd);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint32_t> hw = answers(r.output, "hw_index");
    const std::vector<uint32_t> hw_type = answers(r.output, "hw_type");
    const std::vector<uint32_t> ids = lif_ids(agent_->output());
    ASSERT_EQ(hw.size(), 1u);
    ASSERT_EQ(hw_type.size(), 1u);
    ASSERT_FALSE(ids.empty());

    const frame_t headers = tcp_headers(TSO_PAYLOAD);
    const int failed = sdk::test::in_child(
        [&] { return post_tso(ids[0], uint8_t(hw_type[0]), hw[0], headers); });
    ASSERT_EQ(failed, 0);

    size_t payload = 0;
    const auto segments = peer_->receive(
        [&](const frame_t &f) {
            return f.size() > headers.size() && memcmp(f.data(), PEER_MAC, 6) == 0 &&
                   f[12] == 0x08 && f[13] == 0x00 && f[23] == 6;
        },
        (TSO_PAYLOAD + TSO_MSS - 1) / TSO_MSS);
    for (const frame_t &f : segments) {
        EXPECT_LE(f.size() - headers.size(), TSO_MSS);
        payload += f.size() - headers.size();
    }
    EXPECT_EQ(segments.size(), (TSO_PAYLOAD + TSO_MSS - 1) / TSO_MSS) << engine_->output();
    EXPECT_EQ(payload, TSO_PAYLOAD);
}

// eth0's LIF and its first VF's LIF (a second simulator, on the VF's
// page) exchange a frame through the tables, no uplink between them. The
// VF is not trusted: the PF gives it its station MAC first, which its MAC
// filter then names; another MAC the device refuses.
TEST_F(PktEngineE2E, Step9_ThePfAndItsVfExchangeAFrameThroughTheTables)
{
    ASSERT_NE(peer_, nullptr);
    run_result r = hostsim(std::string("-b 0 vf_setattr 0 mac ") + VF_MAC_TEXT);
    ASSERT_EQ(r.status, 0) << r.output;
    char cmds[512];
    snprintf(cmds, sizeof(cmds),
             "-v 0 identify lif_init 0 q_init 3 0 %u %#llx %#llx 0 %u q_init 2 0 %u %#llx %#llx 0 %u "
             "rx_filter_add_mac 0 %s rx 0 0 8",
             RING_SIZE, (unsigned long long)TXQ_RING, (unsigned long long)TXQ_CQ, QF_ENA,
             RING_SIZE, (unsigned long long)RXQ_RING, (unsigned long long)RXQ_CQ, QF_ENA,
             VF_MAC_TEXT);
    r = hostsim(cmds);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(answers(r.output, "filter_id").size(), 1u) << r.output;

    r = hostsim(std::string("-v 0 rx_filter_add_mac 0 ") + HOST_MAC_TEXT);
    EXPECT_EQ(r.status, 1) << "not the VF's station MAC: no filter\n" << r.output;
    EXPECT_NE(r.output.find("filter id 0: refused"), std::string::npos) << r.output;

    const frame_t to_vf = frame_to(VF_MAC, 100, 5);
    r = hostsim("-b 0 tx 0 0 " + hex(to_vf));
    ASSERT_EQ(r.status, 0) << r.output;
    r = hostsim("-v 0 rx 0 0 0 1");
    ASSERT_EQ(r.status, 0) << r.output << e2e::run(PKTENGINE, "--show").output;
    EXPECT_NE(r.output.find("  frame " + hex(to_vf, " ") + "\n"), std::string::npos) << r.output;

    frame_t to_pf = frame_to(HOST_MAC, 110, 8);
    memcpy(to_pf.data() + 6, VF_MAC, 6);
    r = hostsim("-v 0 tx 0 0 " + hex(to_pf));
    ASSERT_EQ(r.status, 0) << r.output;
    r = hostsim("-b 0 rx 0 0 0 1");
    ASSERT_EQ(r.status, 0) << r.output << e2e::run(PKTENGINE, "--show").output;
    EXPECT_NE(r.output.find("  frame " + hex(to_pf, " ") + "\n"), std::string::npos) << r.output;

    EXPECT_TRUE(peer_->receive([&](const frame_t &f) { return f == to_vf || f == to_pf; }, 1,
                               std::chrono::milliseconds(300))
                    .empty())
        << "a frame between the PF and its VF left on the uplink";
}

TEST_F(PktEngineE2E, Step10_SigtermStopsTheEngineCleanly)
{
    EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    EXPECT_EQ(port_signal(1), 0) << "the detached uplink takes port 1's signal away";
}

}    // namespace

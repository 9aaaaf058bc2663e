// The PCIe manager's paths as a host and a card's client feel them, in one
// run, each beside the floor it stands on:
//  - a host's write to a notify region reaching a receiver client's memwr
//    (the server's service polled, with the notify MSI waking the polling
//    driver or the poll timer alone, or taking its MSIs; its device-event
//    handler, an event message of 84 bytes on the client's socket, the
//    client's loop), beside a bare UNIX-socket round trip of the same 84
//    bytes;
//  - a device command's round trip through the function's BAR 0 (every
//    access through the match table), beside the same command through the
//    card's mapping of the page that the command-page scan finds.
// The server runs in a child process, polling its service as the
// standalone manager does (woken for notify writes, then with the poll
// timer alone), then taking its MSIs as the agent does (a new server for
// each); this process is the device manager's client, the receiver and the
// host.
// The page is served by a thread spinning on its doorbell, so that both
// command paths meet the same card side.
//
// The program works on its own card image and card root (CARDSIM_IMAGE,
// CARD_ROOT; by default hostbusd_bench.img and hostbusd_bench-root in
// TMPDIR or /tmp), which it clears; with HOSTBUSD_BENCH_VERBOSE set the
// server's log lines go to standard error.
//
// What it shows (see docs/performance.md for a run): polled with the poll
// timer alone, the notify path takes about 1.2 ms against some 15 us for
// the bare socket. The server's user driver looks at the service's notify
// queue once per poll period (1 ms, the longest it allows), and each write
// here follows the previous event at once, so it lands just after a look
// and waits almost a whole period. Woken by the notify MSI, polled or not,
// it takes about 0.1 ms: two wake-ups of a sleeping process or thread (the
// server, then the receiver) and the server's work. A command through BAR
// 0 costs about 1.4 times the mapped page's (4.4 us against 3.1 us): its
// 64-byte command, completion and polls are some thirty bus accesses, each
// a match-table lookup and a record in the port's transaction ring.
#include <benchmark/benchmark.h>
#include <ev.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "cpu_pin.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgr_msg.hpp"
#include "hostbus/sample_device_record.hpp"
#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostside/host.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/fake_card.hpp"
#include "loop_thread.hpp"
#include "pcieport/portmap.hpp"
#include "pcieport/pcieport.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"

namespace {

constexpr uint64_t ETH_REGS = cardsim::HBM_BASE_ADDR + 0x200000;    // the PF's command page
constexpr uint64_t DEBUG_REGS = cardsim::HBM_BASE_ADDR + 0x300000;
constexpr uint64_t NOTIFY_OFFSET = 0x40;
constexpr size_t EVENT_MESSAGE = sizeof(pciemgr_msghdr_s) + PMMSG_EVENT_LEN;
static_assert(EVENT_MESSAGE == 84);
constexpr auto GIVE_UP = std::chrono::seconds(5);

// Counts the memwr events the server hands this receiver.
class memwr_counter : public pciemgr::evhandler {
public:
    void memwr(int, uint32_t, const pciesvc_memrw_notify_s *) override
    {
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<uint64_t> count{0};
};

// How the server serves its port.
enum serving_e : int {
    POLLED = 0,            // polled, its notify MSI waking the driver
    INTERRUPTS = 1,        // the service on its MSIs
    POLLED_TIMER = 2,      // polled, the poll timer alone
};

// Everything the benchmarks share, made once for each way the server
// serves its port.
struct setup_s {
    serving_e mode = POLLED;
    pid_t server = -1;
    struct ev_loop *loop = nullptr;
    memwr_counter receiver;
    std::unique_ptr<pciemgr> receiving;
    std::unique_ptr<loop_thread> serving;
    std::unique_ptr<hostside::host> host;
    uint64_t eth_bar0 = 0;
    uint64_t debug_bar0 = 0;
    std::unique_ptr<hostsim::test::fake_card> page_server;
    vorta_dev_regs *page = nullptr;
    std::string error;
};

std::unique_ptr<setup_s> g = std::make_unique<setup_s>();
std::vector<int> g_cpus;    // the processors the run may use

[[noreturn]] void
run_server (serving_e serving)
{
    if (getenv("HOSTBUSD_BENCH_VERBOSE")) {
        static const pciesys_logger_t all = {
            [](const char *f, va_list ap) { vfprintf(stderr, f, ap); },
            [](const char *f, va_list ap) { vfprintf(stderr, f, ap); }, nullptr, nullptr, nullptr};
        pciesys_set_logger(&all, 2);
    }
    portmap_init();
    const pciemgr_port_spec_t port0 = {0, 0, 3, 4};
    portmap_addhost(&port0);
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    env->poll_port = 1;
    env->poll_dev = serving == INTERRUPTS ? 0 : 1;
    env->poll_nowake = serving == POLLED_TIMER ? 1 : 0;
    env->params.cap_gen = 3;
    env->params.cap_width = 4;
    env->params.vendorid = 0x1dd8;
    env->params.initmode = PCIEMGR_INITMODE_FORCE_INIT;
    _exit(server_loop(env) == 0 ? 0 : 1);
}

bool
wait_for (const std::function<bool()> &ready)
{
    const auto until = std::chrono::steady_clock::now() + GIVE_UP;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The host's function of that device id, whatever the catalog's vendor.
const hostside::function_s *
function_with (uint16_t deviceid)
{
    for (const hostside::function_s &f : g->host->functions()) {
        if (f.deviceid == deviceid) {
            return &f;
        }
    }
    return nullptr;
}

// A cleared card, and no files an earlier run left (the port table, the
// server's socket) that would pass for this run's server. Once only: the
// host side keeps the card and the port's files mapped, and the next
// server of the run opens the same ones.
bool
fresh_card (void)
{
    std::string err;
    cardsim::card *card = cardsim::card::instance();
    if (card == nullptr || !card->reset(err)) {
        g->error = "card image: " + err;
        return false;
    }
    for (const char *dir : {"/var/run", "/update", "/tlvr/run", "/tlvr/tmp", "/zovipc"}) {
        std::filesystem::remove_all(sdk::card_path(dir));
        std::filesystem::create_directories(sdk::card_path(dir));
    }
    return true;
}

bool
set_up (serving_e serving)
{
    g->mode = serving;
    cardsim::card *card = cardsim::card::instance();
    setenv("ZOVIPC_RUN_DIR", sdk::card_path("/zovipc").c_str(), 1);
    setenv("PCIE_FIFOPRI", "0", 1);
    g->server = fork();
    if (g->server == 0) {
        run_server(serving);
    }
    pciemgr devices("bench");
    if (!wait_for([&devices] { return devices.initialize(0) == 0; })) {
        g->error = "the server never listened";
        return false;
    }

    g->loop = ev_loop_new(EVFLAG_AUTO);
    g->receiving = std::make_unique<pciemgr>("bench-rx", g->receiver, g->loop);
    g->serving = std::make_unique<loop_thread>(g->loop, g_cpus[2 % g_cpus.size()]);
    auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", ETH_REGS, 0);
    auto dbg = sample_device_record(PCIEHDEVICE_DEBUG, "debug0", DEBUG_REGS, 0);
    if (devices.add_devres(&eth) != 0 || devices.add_devres(&dbg) != 0 ||
        devices.finalize(0) != 0) {
        g->error = "the devices did not reach the server";
        return false;
    }

    g->page = reinterpret_cast<vorta_dev_regs *>(card->phys(ETH_REGS, VORTA_DEV_PAGE_SIZE));
    g->page->info.signature = VORTA_DEV_INFO_SIGNATURE;
    g->page_server = std::make_unique<hostsim::test::fake_card>(
        g->page, [](const vorta_dev_cmd &, uint8_t *, vorta_dev_cmd_comp &) {
            return uint8_t(VORTA_RC_SUCCESS);
        });

    // The requests are served in turn; the port takes the host once the
    // finalize has turned its configuration retries off.
    if (!wait_for([] {
            const pcieport_info_t *info = pcieport_info_get_or_map(1);
            return info != nullptr && info->pcieport[0].config && !info->pcieport[0].crs;
        })) {
        g->error = "the server never finalized the port";
        return false;
    }
    g->host = std::make_unique<hostside::host>(hostside::config_s{});
    if (const int rc = g->host->power_on(); rc != hostside::OK) {
        g->error = "the host's power on failed: " + std::to_string(rc);
        return false;
    }
    if (const int rc = g->host->enumerate(); rc != hostside::OK) {
        g->error = "the host did not enumerate the card: " + std::to_string(rc);
        return false;
    }
    const hostside::function_s *pf = function_with(PCIEHDEVICE_ETH_PF_ID);
    const hostside::function_s *debug = function_with(PCIEHDEVICE_DEBUG_ID);
    if (pf == nullptr || debug == nullptr || pf->bars.empty() || debug->bars.empty()) {
        g->error = "the host found no Ethernet PF or debug function";
        return false;
    }
    g->eth_bar0 = pf->bars[0].addr;
    g->debug_bar0 = debug->bars[0].addr;
    return true;
}

void
tear_down (void)
{
    g->page_server.reset();
    g->host.reset();
    // The host attached to the server's hardware state region; a server
    // forked after this would start attached too.
    pciehdev_close();
    g->serving.reset();
    g->receiving.reset();
    if (g->loop != nullptr) {
        ev_loop_destroy(g->loop);
    }
    if (g->server > 0) {
        kill(g->server, SIGTERM);
        waitpid(g->server, nullptr, 0);
        // The port as no server has configured it, so that the next set-up
        // waits for its own server's finalize.
        pcieport_open(0, PCIEMGR_INITMODE_FORCE_INIT);
        pcieport_close(0);
    }
}

// The set-up for the server's way of serving, made anew when it changes.
bool
serving_by (serving_e serving, benchmark::State &state)
{
    if (g->mode != serving) {
        tear_down();
        g = std::make_unique<setup_s>();
        if (!set_up(serving)) {
            state.SkipWithError(g->error.c_str());
            return false;
        }
    }
    return true;
}

// Argument: a serving_e. 0: the server polls its service (as the
// standalone manager runs it), woken for notify writes; 1: the service
// takes its MSIs (as the agent runs it); 2: polled, the timer alone.
void
BM_NotifyWriteToReceiversMemwr (benchmark::State &state)
{
    if (!serving_by(serving_e(state.range(0)), state)) {
        return;
    }
    uint32_t v = 0;
    for (auto _ : state) {
        const uint64_t before = g->receiver.count.load(std::memory_order_acquire);
        g->host->mem_write(g->debug_bar0 + NOTIFY_OFFSET, 4, v++);
        const auto until = std::chrono::steady_clock::now() + GIVE_UP;
        while (g->receiver.count.load(std::memory_order_acquire) == before) {
            if (std::chrono::steady_clock::now() > until) {
                state.SkipWithError("the receiver never got the write");
                return;
            }
        }
    }
}

// The floor: the same 84 bytes to an echoing thread and back.
void
BM_UnixSocketRoundTrip84 (benchmark::State &state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        uint8_t buf[EVENT_MESSAGE];
        while (recv(fd, buf, sizeof(buf), MSG_WAITALL) == ssize_t(sizeof(buf))) {
            send(fd, buf, sizeof(buf), 0);
        }
    });
    uint8_t msg[EVENT_MESSAGE] = {};
    for (auto _ : state) {
        send(fds[0], msg, sizeof(msg), 0);
        recv(fds[0], msg, sizeof(msg), MSG_WAITALL);
    }
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
}

void
devcmd_round_trips (benchmark::State &state, hostsim::devcmd_client &client)
{
    vorta_dev_cmd nop{};
    nop.opcode = VORTA_CMD_NOP;
    for (auto _ : state) {
        if (!client.run(nop).done) {
            state.SkipWithError("the command never completed");
            return;
        }
    }
}

void
BM_DevcmdThroughBar0 (benchmark::State &state)
{
    hostsim::devcmd_client client(hostsim::bar_page{g->host.get(), g->eth_bar0}, hostsim::poll());
    devcmd_round_trips(state, client);
}

void
BM_DevcmdThroughTheMappedPage (benchmark::State &state)
{
    hostsim::devcmd_client client(hostsim::devcmd_page{ETH_REGS, g->page}, hostsim::poll());
    devcmd_round_trips(state, client);
}

BENCHMARK(BM_NotifyWriteToReceiversMemwr)
    ->ArgName("serving")
    ->Arg(POLLED)
    ->Arg(INTERRUPTS)
    ->Arg(POLLED_TIMER)
    ->UseRealTime();
BENCHMARK(BM_UnixSocketRoundTrip84)->UseRealTime();
BENCHMARK(BM_DevcmdThroughBar0)->UseRealTime();
BENCHMARK(BM_DevcmdThroughTheMappedPage)->UseRealTime();

}    // namespace

int
main (int argc, char **argv)
{
    use_card_image("hostbusd_bench.img");
    const char *tmp = getenv("TMPDIR");
    setenv("CARD_ROOT", (std::string(tmp ? tmp : "/tmp") + "/hostbusd_bench-root").c_str(), 0);
    benchmark::Initialize(&argc, argv);
    g_cpus = allowed_cpus();
    if (g_cpus.size() < 3) {
        fprintf(stderr, "hostbusd_bench: needs three processors\n");
        return 1;
    }
    pin_thread(pthread_self(), g_cpus[0]);
    if (!fresh_card() || !set_up(POLLED)) {
        fprintf(stderr, "hostbusd_bench: %s\n", g->error.c_str());
        tear_down();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    tear_down();
    benchmark::Shutdown();
    return 0;
}

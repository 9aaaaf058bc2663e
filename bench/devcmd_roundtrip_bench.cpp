// A device command's round trip through a function's page, from the host
// setting the doorbell to the host seeing done: NOP posted by the host-
// driver simulator on one processor while the device manager's loop serves
// 1, 8, 64 or 256 devices on another. The loop wakes for the host's
// doorbell interrupt ("wakeup" 1) or, with it turned off, only for its
// 1 ms timer (0), when a command waits for the next tick: about half a
// millisecond on average and at most the period and the serving. "busy"
// LIFs' statistics timers (each copying its 1024-byte block to host memory
// every 100 ms) make the loop wake at other moments too. Each row gives its
// mean over the cross-core cache-line ping-pong of the same run
// (cacheline_pingpong.cpp, the floor of any such handshake), x_pingpong,
// the longest round trip, max_us, and the share of round trips longer than
// the timer's period and the serving (1.05 ms), late: on a shared machine
// those are the ones where one of the two threads did not run. The last
// benchmark is the idle cost of N devices' command watchers: one loop
// iteration with them beside one without.
//
// The program works on its own card image and card root (CARDSIM_IMAGE,
// CARD_ROOT; by default devcmd_roundtrip_bench.img and
// devcmd_roundtrip_bench-root in TMPDIR or /tmp), which it clears.
#include <benchmark/benchmark.h>
#include <ev.h>

#include <chrono>
#include <set>
#include <thread>

#include "cacheline_pingpong.hpp"
#include "card_image.hpp"
#include "cpu_pin.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_bench_card.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "loop_thread.hpp"
#include "rareva/devcmd_waker.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace {

constexpr uint64_t HOST_STATS = 0x8000000;    // the statistics copies, per LIF
// The longest a command may wait with the timer alone: its period and the
// serving of a NOP and the host's look at done, a few microseconds (the
// wake-up's whole round trip), with room.
constexpr std::chrono::microseconds LATEST{1050};

// The statistics timers of the LIFs of devices 1 to n, copying to host
// memory, while the scope lasts.
class busy_stats {
public:
    busy_stats(eth_bench_card &card, uint32_t n) : card_(card)
    {
        for (uint32_t i = 1; i <= n && i < card.devices.size(); i++) {
            EthLif *lif = card.devices[i]->GetLifByIndex(0);
            started_ = started_ && start_copy_queue(card.devices[i], lif);
            lif->lif_pstate->host_lif_stats_addr = HOST_STATS + uint64_t(i) * 1024;
            ev_timer_start(card.loop, &lif->stats_timer);
            lifs_.push_back(lif);
        }
    }
    ~busy_stats()
    {
        for (EthLif *lif : lifs_) {
            ev_timer_stop(card_.loop, &lif->stats_timer);
            lif->lif_pstate->host_lif_stats_addr = 0;
        }
    }
    busy_stats(const busy_stats &) = delete;
    busy_stats &operator=(const busy_stats &) = delete;

    // Whether every LIF's copy queue runs, so that its timer really copies.
    bool started(void) const { return started_; }

private:
    // The copy queue started once, as LIF_INIT starts it, its state in the
    // device's own card memory.
    static bool start_copy_queue(Eth *dev, EthLif *lif)
    {
        static std::set<EthLif *> started;
        if (started.count(lif)) {
            return true;
        }
        const uint64_t qstate = dev->rareva_region->alloc(64, 64);
        if (qstate == 0 || !lif->edmaq->init(nullptr, qstate, 0, 0, 0)) {
            return false;
        }
        started.insert(lif);
        return true;
    }

    eth_bench_card &card_;
    std::vector<EthLif *> lifs_;
    bool started_ = true;
};

// Devices 0 to n - 1 serving on the loop and the others stopped, and the
// doorbell wake-up on or off, while the scope lasts.
class serving_devices {
public:
    serving_devices(eth_bench_card &card, size_t n, bool wakeup) : card_(card), n_(n)
    {
        for (size_t i = n; i < card.devices.size(); i++) {
            card.devices[i]->DevcmdStop();
        }
        rareva::devcmd_waker_set_doorbell_wakeup(card.loop, wakeup);
    }
    ~serving_devices()
    {
        rareva::devcmd_waker_set_doorbell_wakeup(card_.loop, true);
        for (size_t i = n_; i < card_.devices.size(); i++) {
            card_.devices[i]->DevcmdStart();
        }
    }
    serving_devices(const serving_devices &) = delete;
    serving_devices &operator=(const serving_devices &) = delete;

private:
    eth_bench_card &card_;
    size_t n_;
};

// The ping-pong between the two processors of the round trips, measured
// once.
double
pingpong_ns (const std::vector<int> &cpus)
{
    static const double ns = cacheline_pingpong_ns(cpus[0], cpus[1]);
    return ns;
}

// Arguments: devices serving, wakeup (1: the doorbell interrupt, 0: the
// timer alone), busy LIFs.
void
BM_DevcmdRoundTrip (benchmark::State &state)
{
    eth_bench_card &card = eth_bench_card_get();
    const std::vector<int> cpus = allowed_cpus();
    if (card.devices.empty() || cpus.size() < 2) {
        state.SkipWithError(card.devices.empty() ? "no card" : "needs two processors");
        return;
    }
    const double floor_ns = pingpong_ns(cpus);
    const auto devices = static_cast<size_t>(state.range(0));
    const bool wakeup = state.range(1) != 0;
    serving_devices serving_set(card, devices, wakeup);
    if (wakeup && !rareva::devcmd_waker_doorbells_armed(card.loop)) {
        state.SkipWithError("the doorbells are not armed");
        return;
    }
    busy_stats stats(card, static_cast<uint32_t>(state.range(2)));
    if (!stats.started()) {
        state.SkipWithError("a LIF's copy queue did not start");
        return;
    }
    hostsim::devcmd_client host(hostsim::page_of(*card.devices[0]),
                                hostsim::poll(std::chrono::seconds(1)));
    vorta_dev_cmd nop{};
    nop.opcode = VORTA_CMD_NOP;
    std::chrono::nanoseconds longest{0}, total{0};
    int64_t late = 0;
    {
        loop_thread serving(card.loop, cpus[1]);
        pinned_here here(cpus[0]);
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const hostsim::devcmd_answer answer = host.run(nop);
            const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took);
            late += took > LATEST ? 1 : 0;
            total += took;
            if (!answer.done || answer.comp.status != VORTA_RC_SUCCESS) {
                state.SkipWithError("the command was not answered");
                break;
            }
        }
    }
    const double mean_ns = double(total.count()) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["x_pingpong"] = mean_ns / floor_ns;
    state.counters["max_us"] = double(longest.count()) / 1e3;
    state.counters["late"] = double(late) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["pingpong_ns"] = floor_ns;
}

void
BM_LoopIterationWithWatchers (benchmark::State &state)
{
    eth_bench_card &card = eth_bench_card_get();
    if (card.devices.empty()) {
        state.SkipWithError("no card");
        return;
    }
    const auto watching = static_cast<size_t>(state.range(0));
    for (size_t i = watching; i < card.devices.size(); i++) {
        card.devices[i]->DevcmdStop();
    }
    for (auto _ : state) {
        ev_run(card.loop, EVRUN_NOWAIT);
    }
    for (size_t i = watching; i < card.devices.size(); i++) {
        card.devices[i]->DevcmdStart();
    }
    state.counters["devices"] = double(watching);
}

void
round_trip_args (benchmark::internal::Benchmark *b)
{
    b->ArgNames({"devices", "wakeup", "busy"});
    for (int64_t devices : {int64_t(1), int64_t(8), int64_t(64), int64_t(ETH_BENCH_DEVICES)}) {
        for (int64_t wakeup : {int64_t(1), int64_t(0)}) {
            b->Args({devices, wakeup, 0});
        }
    }
    for (int64_t wakeup : {int64_t(1), int64_t(0)}) {
        b->Args({64, wakeup, 63});
    }
}

}    // namespace

BENCHMARK(BM_DevcmdRoundTrip)->Apply(round_trip_args)->UseRealTime();
BENCHMARK(BM_LoopIterationWithWatchers)->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Arg(ETH_BENCH_DEVICES);

int
main (int argc, char **argv)
{
    use_card_root("devcmd_roundtrip_bench-root");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A device command's round trip through a function's page, from the host
// setting the doorbell to the host seeing done: NOP posted by the host-
// driver simulator on one processor while the device manager's loop serves
// on another. With the loop idle it sleeps between its 1 ms timer ticks, so
// a command waits for the next tick; with the loop busy with the LIFs'
// statistics timers (each copying its 1024-byte block to host memory every
// 100 ms) it wakes more often and looks at the page sooner. The cache-line
// ping-pong of the same run (cacheline_pingpong.cpp) is the floor of any
// such handshake. The last benchmark is the idle cost of N devices' command
// watchers: one loop iteration with them beside one without.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// devcmd_roundtrip_bench.img in TMPDIR or /tmp), which it clears.
#include <benchmark/benchmark.h>
#include <ev.h>

#include <set>
#include <thread>

#include "cpu_pin.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_bench_card.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "loop_thread.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace {

constexpr uint64_t HOST_STATS = 0x8000000;    // the statistics copies, per LIF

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

void
BM_DevcmdRoundTrip (benchmark::State &state)
{
    eth_bench_card &card = eth_bench_card_get();
    const std::vector<int> cpus = allowed_cpus();
    if (card.devices.empty() || cpus.size() < 2) {
        state.SkipWithError(card.devices.empty() ? "no card" : "needs two processors");
        return;
    }
    busy_stats stats(card, static_cast<uint32_t>(state.range(0)));
    if (!stats.started()) {
        state.SkipWithError("a LIF's copy queue did not start");
        return;
    }
    hostsim::devcmd_client host(hostsim::page_of(*card.devices[0]),
                                hostsim::poll(std::chrono::seconds(1)));
    vorta_dev_cmd nop{};
    nop.opcode = VORTA_CMD_NOP;
    {
        loop_thread serving(card.loop, cpus[1]);
        pinned_here here(cpus[0]);
        for (auto _ : state) {
            const hostsim::devcmd_answer answer = host.run(nop);
            if (!answer.done || answer.comp.status != VORTA_RC_SUCCESS) {
                state.SkipWithError("the command was not answered");
                break;
            }
        }
    }
    state.counters["busy_lifs"] = double(state.range(0));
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

}    // namespace

BENCHMARK(BM_DevcmdRoundTrip)->Arg(0)->Arg(ETH_BENCH_DEVICES - 1)->UseRealTime();
BENCHMARK(BM_LoopIterationWithWatchers)->Arg(0)->Arg(1)->Arg(8)->Arg(ETH_BENCH_DEVICES);
BENCHMARK_MAIN();

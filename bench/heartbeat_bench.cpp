// One iteration of the device manager's libev loop with the heartbeat's
// prepare and check watchers (and its one-second timer) beside one of a
// bare loop: the heartbeat looks at the clock twice per iteration and must
// stay that cheap.
#include <benchmark/benchmark.h>
#include <ev.h>

#include "rareva/devicemgr.hpp"

namespace {

void
BM_BareLoopIteration (benchmark::State &state)
{
    struct ev_loop *loop = ev_loop_new(0);
    for (auto _ : state) {
        ev_run(loop, EVRUN_NOWAIT);
    }
    ev_loop_destroy(loop);
}

void
BM_HeartbeatLoopIteration (benchmark::State &state)
{
    struct ev_loop *loop = ev_loop_new(0);
    devicemgr_cfg_s cfg{};
    cfg.cfg_path = "/tmp";
    cfg.loop = loop;
    {
        DeviceManager dm(&cfg);
        dm.HeartbeatStart();
        for (auto _ : state) {
            ev_run(loop, EVRUN_NOWAIT);
        }
    }
    ev_loop_destroy(loop);
}

}    // namespace

BENCHMARK(BM_BareLoopIteration);
BENCHMARK(BM_HeartbeatLoopIteration);
BENCHMARK_MAIN();

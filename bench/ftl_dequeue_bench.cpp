// The flow-aging LIF's poller dequeue: a 32-entry POLLERS_DEQ_BURST through
// the device's command entry, with the rings unmapped (sim) and mapped
// (hw), beside DPDK's rte_ring_dequeue_burst_elem of 64-byte elements and a
// memcpy of the same bytes; and one ACCEL_AGING_CONTROL beside a switch.
#include <benchmark/benchmark.h>
#include <rte_ring.h>
#include <rte_ring_elem.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "card_image.hpp"
#include "lif_devapi_double.hpp"
#include "chipprog/fresh_chip.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/mpartition.hpp"

using namespace ftl_dev_if;

namespace {

// Two bursts fill the 64 slots, so the producer index only alternates between two values 32 apart.
// A burst is 32 * 64 = 2048 bytes and the whole ring 64 * 64 = 4096. The same figures shape the
// rte_ring and memcpy runs, so a change here keeps all three comparable.
constexpr uint32_t BURST = 32;
constexpr uint32_t DEPTH = 64;
constexpr uint32_t SLOT = 64;

// The ftl_rings region is looked up by name in make_lif to place the poller's ring, so the two
// spellings must agree.
constexpr const char *PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
    {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "1M"}, {"name": "ftl_dev_age_tmo", "size": "1M"},
    {"name": "ftl_dev_g_mpu_ts", "size": "64K"}, {"name": "ftl_rings", "size": "1M"}]})";
// One poller of depth 64, the same figures make_lif sends in POLLERS_INIT as qcount and DEPTH;
// change them together.
constexpr const char *PLATFORM_PROFILE = R"({"ftl_dev": [{"name": "ftl",
    "session_hw_scanners": 8, "session_burst_size": 64, "session_burst_resched_time_us": 1000,
    "sw_pollers": 1, "sw_poller_qdepth": 64}]})";

// A null dev marks a set-up that failed; the benchmarks test it before they touch qstate.
struct bench_lif_s {
    FtlDev *dev = nullptr;
    uint64_t qstate = 0;    // poller 0
};

void
write (const std::filesystem::path &path, const std::string &text)
{
    // An ofstream creates the file but not the directories above it.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives back the handler's status and drops the completion. A caller that needs a completion
// field, such as num_entries, has to call CmdHandler itself, as BM_FtlDequeueBurst does.
uint8_t
run (FtlDev *dev, ftl_devcmd &c, void *resp = nullptr)
{
    ftl_devcmd_cpl cpl = {};
    return dev->CmdHandler(&c, nullptr, &cpl, resp);
}

// Views a specific command struct as the general ftl_devcmd. The call inside does not recurse: for
// an ftl_devcmd argument the plain overload above matches equally well, and C++ then prefers the
// non-template.
template <typename Cmd>
uint8_t
run (FtlDev *dev, Cmd &c, void *resp = nullptr)
{
    return run(dev, reinterpret_cast<ftl_devcmd &>(c), resp);
}

// A device manager with the flow-aging device, its pollers set up; one per
// platform kind, for the rest of the process.
bench_lif_s
make_lif (sdk::platform::platform_type_t platform)
{
    use_card_image("ftl_dequeue_bench.img");
    if (!chipprog::fresh_chip(CONF_DIR).empty()) {
        return {};
    }
    p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                     CONF_DIR};
    p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                     CONF_DIR};
    if (p4pluspd_rxdma_init(&rx) != P4PD_SUCCESS || p4pluspd_txdma_init(&tx) != P4PD_SUCCESS) {
        return {};
    }
    const char *tmp = getenv("TMPDIR");
    // The platform number in the name gives each of the two set-ups a directory of its own, so
    // clearing and filling the second leaves the first one's files alone.
    const std::filesystem::path dir = std::filesystem::path(tmp ? tmp : "/tmp") /
                                      ("ftl_dequeue_bench.conf" + std::to_string(platform));
    std::filesystem::remove_all(dir);
    write(dir / "vamir/vesk/8g/hbm_mem.json", PARTITION);
    write(dir / "vamir/vesk/8g/platform_device.json", PLATFORM_PROFILE);
    // Overwrites an earlier value, because the second set-up must move to its own directory while
    // it creates a store of the same name.
    setenv("SHMSTORE_DIR", dir.c_str(), 1);
    auto *catalog = new sdk::lib::catalog{};
    catalog->memory_size = 8;
    catalog->asics[0].type = sdk::lib::CATALOG_ASIC_TYPE_VESK;
    catalog->board_type = "Bench Board";
    sdk::lib::shmstore *store = sdk::lib::shmstore::factory();
    if (store->create("ftl_bench_store", 1 << 20) != sdk::SDK_RET_OK) {
        return {};
    }
    auto *cfg = new devicemgr_cfg_s{};
    // SIM for both kinds: PlatformInit runs the same way each time, and the platform asked for is
    // put in place only afterwards.
    cfg->platform = sdk::platform::PLATFORM_TYPE_SIM;
    cfg->cfg_path = dir.string();
    cfg->mgmt_mode = 1;
    cfg->pipeline = "vamir";
    cfg->catalog = catalog;
    cfg->backup_store = store;
    cfg->loop = ev_loop_new(0);
    auto *dm = new DeviceManager(cfg);
    dm->PlatformInit(cfg);
    // The pipeline's LIF calls as the device manager's tests answer them.
    dm->dev_api = new devemu_test::lif_devapi_double();
    // Has to stand between PlatformInit and the profile load, so that whatever reads pd_client's
    // platform while the devices are made, or later, finds the kind under test.
    dm->pd_client->platform_ = platform;
    dm->LoadPlatformDevProfile("");
    auto *dev = static_cast<FtlDev *>(dm->GetDevice("ftl"));
    if (dev == nullptr) {
        std::cerr << "no device ftl from the profile" << std::endl;
        return {};
    }
    DeviceManager::hal_signal(true);
    ftl_devcmd c = {};
    c.opcode = FTL_DEVCMD_OPCODE_LIF_INIT;
    run(dev, c);
    c.opcode = FTL_DEVCMD_OPCODE_LIF_RESET;
    run(dev, c);
    pollers_init_cmd p = {};
    p.opcode = FTL_DEVCMD_OPCODE_POLLERS_INIT;
    p.qtype = FTL_QTYPE_POLLER;
    p.qcount = 1;
    p.qdepth = DEPTH;
    p.wrings_base_addr = dm->pd_client->mp_->start_addr("ftl_rings");
    // 64 slots of 64 bytes, 4096 in all, well inside the 1M ftl_rings region.
    p.wrings_total_sz = DEPTH * SLOT;
    if (uint8_t status = run(dev, p); status != FTL_RC_SUCCESS) {
        std::cerr << "POLLERS_INIT answered " << int(status) << std::endl;
        return {};
    }
    // The base of the poller queue type's state in LIF 0 is also where its first queue, poller 0,
    // begins.
    return {dev, dev->LifFind(0)->qstate_addr_base(FTL_QTYPE_POLLER)};
}

// The first call makes both devices, sim and then hw, whichever is asked for; later calls only
// choose. Callers fetch the device ahead of their timing loop, so none of this is timed, and a run
// filtered to the other benchmarks never sets up a device.
bench_lif_s &
bench_lif (sdk::platform::platform_type_t platform)
{
    static bench_lif_s sim = make_lif(sdk::platform::PLATFORM_TYPE_SIM);
    static bench_lif_s hw = make_lif(sdk::platform::PLATFORM_TYPE_HW);
    return platform == sdk::platform::PLATFORM_TYPE_HW ? hw : sim;
}

// The scanners' side: a burst posted by moving the producer index on.
void
post_burst (uint64_t qstate)
{
    // The index is the two bytes at offset 8 of the queue state. From 0 it goes to 32, then (32 +
    // 32) % 64 brings it back to 0. Two posts with no dequeue between them therefore leave the
    // index where it started, so each post needs its dequeue before the next.
    uint16_t p = 0;
    sdk::lib::pal_mem_rd(qstate + 8, reinterpret_cast<uint8_t *>(&p), 2, 0);
    p = uint16_t((p + BURST) % DEPTH);
    sdk::lib::pal_mem_wr(qstate + 8, reinterpret_cast<uint8_t *>(&p), 2, 0);
}

void
BM_FtlDequeueBurst (benchmark::State &state)
{
    bench_lif_s &lif = bench_lif(sdk::platform::platform_type_t(state.range(0)));
    if (lif.dev == nullptr) {
        state.SkipWithError("no flow-aging device");
        return;
    }
    pollers_deq_burst_cmd deq = {};
    deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
    deq.qtype = FTL_QTYPE_POLLER;
    deq.burst_count = BURST;
    // Must match the size of buf below, 2048 bytes, which the handler gets as a bare pointer.
    deq.buf_sz = BURST * SLOT;
    std::vector<uint8_t> buf(BURST * SLOT);
    // Every iteration posts the burst it takes, as the scanners would.
    ftl_devcmd_cpl cpl = {};
    auto &c = reinterpret_cast<ftl_devcmd &>(deq);
    for (auto _ : state) {
        // Posting is inside the timed loop, so its two-byte read and write of the index count
        // towards the result.
        post_burst(lif.qstate);
        lif.dev->CmdHandler(&c, nullptr, &cpl, buf.data());
        if (cpl.num_entries != BURST) {
            state.SkipWithError("a short burst");
            // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
            break;
        }
    }
    // Counts entries rather than commands, 32 per iteration, so the rates of the three burst
    // benchmarks compare directly.
    state.SetItemsProcessed(state.iterations() * BURST);
}
BENCHMARK(BM_FtlDequeueBurst)
    ->Arg(sdk::platform::PLATFORM_TYPE_SIM)
    ->Arg(sdk::platform::PLATFORM_TYPE_HW)
    ->ArgName("platform");

void
BM_RteRingDequeueBurstElem (benchmark::State &state)
{
    // The ring in memory of its own: no EAL needed.
    ssize_t size = rte_ring_get_memsize_elem(SLOT, DEPTH);
    void *mem = aligned_alloc(RTE_CACHE_LINE_SIZE, size_t(size));
    auto *r = static_cast<struct rte_ring *>(mem);
    // A negative size is an error code; cast to size_t it asks for more than can be allocated, and
    // free accepts the null that results. The single-producer and single-consumer flags hold
    // because this one thread does both sides. A ring of 64 made without the exact-size flag
    // stores 63 elements, enough for a burst of 32.
    if (size < 0 || r == nullptr ||
        rte_ring_init(r, "ftl_bench", DEPTH, RING_F_SP_ENQ | RING_F_SC_DEQ) != 0) {
        free(mem);
        state.SkipWithError("no ring");
        return;
    }
    std::vector<uint8_t> in(BURST * SLOT, 1), out(BURST * SLOT);
    // The same shape: each iteration enqueues the burst it dequeues.
    for (auto _ : state) {
        rte_ring_enqueue_burst_elem(r, in.data(), SLOT, BURST, nullptr);
        benchmark::DoNotOptimize(rte_ring_dequeue_burst_elem(r, out.data(), SLOT, BURST, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * BURST);
    free(mem);
}
BENCHMARK(BM_RteRingDequeueBurstElem);

void
BM_MemcpyBurst (benchmark::State &state)
{
    std::vector<uint8_t> in(BURST * SLOT, 1), out(BURST * SLOT);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BURST);
}
BENCHMARK(BM_MemcpyBurst);

void
BM_FtlAccelAgingControl (benchmark::State &state)
{
    bench_lif_s &lif = bench_lif(sdk::platform::platform_type_t(state.range(0)));
    if (lif.dev == nullptr) {
        state.SkipWithError("no flow-aging device");
        return;
    }
    accel_aging_ctl_cmd c = {};
    c.opcode = FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL;
    for (auto _ : state) {
        // Starts at 0 and flips before each call, so consecutive commands carry 1, 0, 1 and never
        // repeat a value.
        c.enable_sense ^= 1;
        benchmark::DoNotOptimize(run(lif.dev, c));
    }
}
BENCHMARK(BM_FtlAccelAgingControl)
    ->Arg(sdk::platform::PLATFORM_TYPE_SIM)
    ->Arg(sdk::platform::PLATFORM_TYPE_HW)
    ->ArgName("platform");

// What a dispatch on the opcode alone costs.
[[gnu::noinline]] uint8_t
switch_dispatch (uint8_t opcode, uint8_t *selected)
{
    // Staying out of line keeps a real call in the loop; the benchmark's opcode takes the first
    // case each time.
    switch (opcode) {
    case FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL:
        *selected ^= 1;
        return FTL_RC_SUCCESS;
    case FTL_DEVCMD_OPCODE_NOP:
        return FTL_RC_SUCCESS;
    default:
        return FTL_RC_EOPCODE;
    }
}

void
BM_SwitchDispatch (benchmark::State &state)
{
    uint8_t selected = 0;
    uint8_t opcode = FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL;
    for (auto _ : state) {
        // Makes the compiler assume the opcode may have changed, so it cannot settle the switch in
        // advance for a known constant.
        benchmark::DoNotOptimize(opcode);
        benchmark::DoNotOptimize(switch_dispatch(opcode, &selected));
    }
}
BENCHMARK(BM_SwitchDispatch);

}    // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();

// A host's 4-byte write and read at a BAR as the host side makes every
// access (pciehw_memwr, pciehw_memrd: the match table, the BAR's resource
// table, the card image, the port's counters and transaction ring), beside
// the same access straight into the card image, in the same run; the last
// lines give each access's time beside the straight one's and their ratio.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// hostbus_bar_bench.img in TMPDIR or /tmp), which it clears, and its own
// card root for the hardware state region (CARD_ROOT, by default
// hostbus_bar_bench-root there).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "peer_ratio_reporter.hpp"

namespace {

constexpr uint64_t REGS = cardsim::HBM_BASE_ADDR + 0x100000;    // the PF's command page
constexpr uint64_t BAR0 = 0x80000000;
constexpr uint64_t OFFSET = 2048;                                // its command register block

cardsim::card *g_card;

void
BM_bar_write (benchmark::State &state)
{
    uint32_t v = 0;
    for (auto _ : state) {
        pciehw_memwr(0, BAR0 + OFFSET, 4, v);
        v++;
        benchmark::ClobberMemory();
    }
}

void
BM_bar_read (benchmark::State &state)
{
    for (auto _ : state) {
        uint64_t v;
        pciehw_memrd(0, BAR0 + OFFSET, 4, &v);
        benchmark::DoNotOptimize(v);
    }
}

void
BM_card_write (benchmark::State &state)
{
    uint32_t v = 0;
    for (auto _ : state) {
        memcpy(g_card->phys(REGS + OFFSET, 4), &v, sizeof(v));
        v++;
        benchmark::ClobberMemory();
    }
}

void
BM_card_read (benchmark::State &state)
{
    for (auto _ : state) {
        uint32_t v;
        memcpy(&v, g_card->phys(REGS + OFFSET, 4), sizeof(v));
        benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(BM_bar_write);
BENCHMARK(BM_card_write);
BENCHMARK(BM_bar_read);
BENCHMARK(BM_card_read);

// An Ethernet PF and a management function finalized on port 0, the PF's
// BAR 0 placed and decoding, as a host leaves them after enumeration.
bool
load_tree (void)
{
    pciemgr_params_t params{};
    params.vendorid = 0x1ab0;
    if (pciehdev_open(&params) != 0 || pciehdevice_init() != 0) {
        return false;
    }
    pciehdevice_resources_s eth{}, mgmt{};
    eth.type = PCIEHDEVICE_ETH;
    strcpy(eth.pfres.name, "eth0");
    eth.pfres.lifc = 1;
    eth.pfres.barpa = REGS;
    eth.pfres.barsz = 4096;
    mgmt.type = PCIEHDEVICE_MGMTETH;
    strcpy(mgmt.pfres.name, "mgmt0");
    mgmt.pfres.lifc = 1;
    return pciehdev_add(pciehdevice_new(&eth)) == 0 && pciehdev_add(pciehdevice_new(&mgmt)) == 0 &&
           pciehdev_finalize(0) == 0 && pciehw_cfgwr(0, 0x100, 0x10, 4, uint32_t(BAR0)) == 0 &&
           pciehw_cfgwr(0, 0x100, PCIEHCFG_COMMAND, 2, PCIEHCFG_CMD_MEM) == 0 &&
           pciehw_memwr(0, BAR0 + OFFSET, 4, 0x5a5a) == 0 &&
           memcmp(g_card->phys(REGS + OFFSET, 4), "\x5a\x5a\0\0", 4) == 0;
}

}    // namespace

int
main (int argc, char **argv)
{
    use_card_image("hostbus_bar_bench.img");
    const char *tmp = getenv("TMPDIR");
    const std::string root = std::string(tmp ? tmp : "/tmp") + "/hostbus_bar_bench-root";
    mkdir(root.c_str(), 0700);
    setenv("CARD_ROOT", root.c_str(), 0);
    std::string err;
    g_card = cardsim::card::instance();
    if (g_card == nullptr || !g_card->reset(err)) {
        fprintf(stderr, "hostbus_bar_bench: no card image: %s\n", err.c_str());
        return 1;
    }
    if (!load_tree()) {
        fprintf(stderr, "hostbus_bar_bench: the device tree did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    peer_ratio_reporter reporter(
        {{"BM_bar_write", "BM_card_write"}, {"BM_bar_read", "BM_card_read"}},
        [](const benchmark::BenchmarkReporter::Run &r) { return r.GetAdjustedCPUTime(); }, "ns");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pciehdev_close();
    return 0;
}

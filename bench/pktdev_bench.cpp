// 64-byte packets in bursts of 32 through the packet devices'
// transmit_packets and receive_packets, and in the same run through
// rte_eth_tx_burst and rte_eth_rx_burst called directly, on one net_ring
// port, which receives from the ring it sends into (EAL with --no-huge
// --no-pci). Each iteration sends one burst and receives it back; the
// buffers go round and round, so no iteration allocates.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/lib/dpdk/dpdk.hpp"

using sdk::lib::dpdk::dpdk_device;
using sdk::lib::dpdk::dpdk_mbuf_;

namespace {

constexpr uint16_t BURST = 32;
constexpr uint16_t FRAME = 64;

dpdk_device *g_dev;
std::vector<dpdk_mbuf_ *> g_bufs(BURST);

bool
setup (void)
{
    const char *tmp = getenv("TMPDIR");
    sdk::lib::dpdk::sdk_dpdk_params_s p;
    p.log_file_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pktdev_bench_dpdk.log";
    p.pool_name = "bench_pool";
    p.pool_size = 1023;
    p.mbuf_data_size = 2048;
    p.vdevs = {"net_ring0"};
    p.eal_args = "pktdev_bench -l 0 --no-huge --no-pci --no-shconf -m 128 --file-prefix=pktbench" +
                 std::to_string(getpid());
    if (sdk::lib::dpdk::dpdk_init(&p) != sdk::SDK_RET_OK) {
        return false;
    }
    sdk::lib::dpdk::dpdk_init_params_s d = {};
    d.dev_name = "net_ring0";
    d.mtu = 1500;
    g_dev = dpdk_device::factory(&d);
    if (g_dev == nullptr || g_dev->alloc_mbuf_bulk(g_bufs.data(), BURST) != sdk::SDK_RET_OK) {
        return false;
    }
    for (dpdk_mbuf_ *m : g_bufs) {
        memset(dpdk_device::append_data(m, FRAME), 0x5a, FRAME);
    }
    return true;
}

void
BM_PacketDevice (benchmark::State &state)
{
    dpdk_mbuf_ **bufs = g_bufs.data();
    for (auto _ : state) {
        uint16_t unsent = g_dev->transmit_packets(0, bufs, BURST);
        uint16_t got = 0;
        dpdk_mbuf_ **in = g_dev->receive_packets(0, BURST, &got);
        if (unsent || got != BURST) {
            state.SkipWithError("a burst did not come back");
            break;
        }
        bufs = in;
        benchmark::DoNotOptimize(bufs);
    }
    // The buffers last received are the ones to send next time.
    if (bufs != g_bufs.data()) {
        memcpy(g_bufs.data(), bufs, BURST * sizeof(*bufs));
    }
    state.SetItemsProcessed(state.iterations() * BURST);
}

void
BM_EthdevDirect (benchmark::State &state)
{
    uint16_t port = g_dev->port_id();
    std::vector<dpdk_mbuf_ *> bufs = g_bufs;
    for (auto _ : state) {
        uint16_t sent = rte_eth_tx_burst(port, 0, bufs.data(), BURST);
        uint16_t got = rte_eth_rx_burst(port, 0, bufs.data(), BURST);
        if (sent != BURST || got != BURST) {
            state.SkipWithError("a burst did not come back");
            break;
        }
        benchmark::DoNotOptimize(bufs.data());
    }
    g_bufs = bufs;
    state.SetItemsProcessed(state.iterations() * BURST);
}

BENCHMARK(BM_PacketDevice);
BENCHMARK(BM_EthdevDirect);

}    // namespace

int
main (int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!setup()) {
        fprintf(stderr, "pktdev_bench: the packet device could not be set up\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dpdk_device::destroy(g_dev);
    return 0;
}

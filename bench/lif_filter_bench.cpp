// A LIF's receive filters on the simulated chip: adding a VLAN filter to a
// LIF with 64 MAC filters (64 pairs programmed) and resetting a LIF with 64
// MAC and 64 VLAN filters (4,096 pairs unprogrammed), beside inserts of the
// same (MAC, VLAN) keys into a std::unordered_map. The pipeline is brought
// up once on a cleared card image with the build's configuration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "api/if_api.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/impl/qdx_obj_key.hpp"
#include "api/qdx_global_init.hpp"
#include "card_image.hpp"
#include "cardsim/card.hpp"

namespace {

using api::impl::vamir_lif_impl;

constexpr uint32_t ETH_PORT = 0x11010001;
constexpr uint32_t UPLINK = 0x41010001;
constexpr uint32_t NUM_FILTERS = vamir_lif_impl::MAX_FILTERS;
constexpr uint64_t FIRST_MAC = 0x001122330000;
constexpr uint32_t FIRST_VLAN = 100;
constexpr uint16_t FIRST_LIF = 70;

vamir_lif_impl *g_add_vlan_lif;
vamir_lif_impl *g_reset_lif;

vamir_lif_impl *
host_lif (uint16_t id)
{
    sdk::platform::lif_info_s info = {};
    info.lif_id = id;
    info.type = api::impl::LIF_TYPE_HOST;
    info.pinned_uplink_port_num = ETH_PORT;
    info.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    info.tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
    qdx_lif_spec_s spec;
    api::impl::lif_spec_from_info(&spec, &info);
    auto *lif = static_cast<vamir_lif_impl *>(api::impl::lif_impl::factory(&spec));
    if (lif == nullptr || api::impl::lif_impl_db()->insert(lif) != sdk::SDK_RET_OK ||
        lif->init_lif_info(&info) != sdk::SDK_RET_OK || lif->create(&spec) != sdk::SDK_RET_OK) {
        return nullptr;
    }
    // Without its native VLAN the LIF programs exactly the pairs asked for.
    lif->del_vlan(0, true, true);
    return lif;
}

// The pipeline's messages are not part of what is measured.
int
quiet_trace (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

bool
pipeline_ready (void)
{
    std::string err;
    if (getenv("CONFIG_PATH") == nullptr) {
        setenv("CONFIG_PATH", CONF_DIR, 1);
    }
    if (cardsim::card::instance() == nullptr || !cardsim::card::instance()->reset(err)) {
        fprintf(stderr, "lif_filter_bench: no card image %s\n", err.c_str());
        return false;
    }
    qdx_global_params_s args = {quiet_trace, 0};
    if (qdx_global_init(&args) != sdk::SDK_RET_OK) {
        fprintf(stderr, "lif_filter_bench: the pipeline did not start\n");
        return false;
    }
    // Object keys take the system MAC of the API state that the start made.
    qdx_if_spec_s uplink = {};
    uplink.key = api::impl::obj_key_from_id(UPLINK);
    uplink.type = QDX_IF_TYPE_UPLINK;
    uplink.admin_state = QDX_IF_STATE_UP;
    uplink.uplink.port = api::impl::obj_key_from_id(ETH_PORT);
    if (api::if_create(&uplink) != sdk::SDK_RET_OK) {
        fprintf(stderr, "lif_filter_bench: no uplink\n");
        return false;
    }
    g_add_vlan_lif = host_lif(FIRST_LIF);
    g_reset_lif = host_lif(FIRST_LIF + 1);
    if (g_add_vlan_lif == nullptr || g_reset_lif == nullptr) {
        fprintf(stderr, "lif_filter_bench: no LIF\n");
        return false;
    }
    for (uint32_t i = 0; i < NUM_FILTERS; i++) {
        g_add_vlan_lif->add_mac(FIRST_MAC + i, false);
    }
    return true;
}

struct pair_hash_s {
    size_t operator()(const std::pair<uint64_t, uint32_t> &k) const
    {
        return std::hash<uint64_t>()(k.first * 4099 + k.second);
    }
};

void
BM_add_vlan_64_macs (benchmark::State &state)
{
    for (auto _ : state) {
        if (g_add_vlan_lif->add_vlan(FIRST_VLAN, true) != sdk::SDK_RET_OK) {
            state.SkipWithError("add_vlan failed");
            break;
        }
        state.PauseTiming();
        g_add_vlan_lif->del_vlan(FIRST_VLAN, true, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * NUM_FILTERS);
}

void
BM_reset_64x64 (benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < NUM_FILTERS; i++) {
            g_reset_lif->add_mac(FIRST_MAC + i, false);
            g_reset_lif->add_vlan(FIRST_VLAN + i, true);
        }
        state.ResumeTiming();
        g_reset_lif->reset();
        state.PauseTiming();
        g_reset_lif->del_vlan(0, true, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * NUM_FILTERS * NUM_FILTERS);
}

// The same (MAC, VLAN) keys into a map that starts empty.
void
BM_unordered_map_inserts (benchmark::State &state)
{
    const uint32_t vlans = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::pair<uint64_t, uint32_t>, uint32_t, pair_hash_s> map;
        for (uint32_t v = 0; v < vlans; v++) {
            for (uint32_t m = 0; m < NUM_FILTERS; m++) {
                map.emplace(std::make_pair(FIRST_MAC + m, FIRST_VLAN + v), m);
            }
        }
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * NUM_FILTERS * vlans);
}

}    // namespace

BENCHMARK(BM_add_vlan_64_macs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_unordered_map_inserts)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reset_64x64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_map_inserts)->Arg(NUM_FILTERS)->Unit(benchmark::kMicrosecond);

int
main (int argc, char **argv)
{
    use_card_image("lif_filter_bench.img");
    if (!pipeline_ready()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

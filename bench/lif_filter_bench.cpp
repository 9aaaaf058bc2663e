// A LIF's receive filters on the simulated chip: adding a VLAN filter to a
// LIF with 64 MAC filters (64 pairs programmed) and resetting a LIF with 64
// MAC and 16 VLAN filters (1,024 pairs unprogrammed), beside inserts of the
// same (MAC, VLAN) keys into a std::unordered_map, which writes nothing to
// the chip: the ratio of the two is what programming the chip costs over
// a bare insert, not one table against another. The pipeline is brought up
// once, as the agent brings it up, on the card the run command makes: a
// cleared card image, a hardware board with the bundled FRU, the build's
// configuration (CONFIG_PATH when set), and a card root and FRU cache of
// its own (CARD_ROOT and TMP_DIR when set), in TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/if_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_global_init.hpp"
#include "api/qdx_lif.hpp"
#include "api/qdx_state.hpp"
#include "api/uplinks.hpp"
#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "pciemgr/pciemgr_thread.hpp"
#include "qdx/service_entries.hpp"
#include "qdx/trace_cb.hpp"
#include "rareva/rareva_thread.hpp"
#include "sdk/stderr_trace.hpp"
#include "sdk/lib/pal/board_state.hpp"

namespace {

namespace fs = std::filesystem;

using api::impl::vamir_lif_impl;

// The LIFs are pinned to the uplink that the start makes over the first
// front-panel port.
constexpr uint32_t FRONT_PANEL_PORT = 1;
constexpr uint32_t NUM_FILTERS = vamir_lif_impl::MAX_FILTERS;
// The VLAN filters of the LIF that is reset. registered_mac has 4,096 hashed
// entries of one slot each and 256 of overflow, so that it places the pairs
// of about 22 VLANs over 64 MACs, not the 64 x 64 a LIF may ask for;
// 1,024 pairs fit with room to spare.
constexpr uint32_t RESET_VLANS = 16;
constexpr uint64_t FIRST_MAC = 0x001122330000;
constexpr uint32_t FIRST_VLAN = 100;

vamir_lif_impl *g_add_vlan_lif;
vamir_lif_impl *g_reset_lif;

vamir_lif_impl *
host_lif (uint16_t id)
{
    sdk::platform::lif_info_s info = {};
    info.lif_id = id;
    info.type = api::impl::LIF_TYPE_HOST;
    info.pinned_uplink_port_num = api::fp_port_eth_ifindex(FRONT_PANEL_PORT);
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

// What the pipeline reads besides the card image, as the run command lays
// it out: the card root with its version file, the configuration (where
// the start writes its "gen") and the FRU cache, fresh so that the FRU is
// read from the board.
void
run_dirs (void)
{
    const char *tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/lif_filter_bench";
    if (getenv("CARD_ROOT") == nullptr) {
        fs::remove_all(dir + "-root");
        fs::create_directories(dir + "-root/nic/conf");
        fs::copy_file(std::string(CONF_DIR) + "/VERSION.json", dir + "-root/nic/conf/VERSION.json");
        setenv("CARD_ROOT", (dir + "-root").c_str(), 1);
    }
    if (getenv("TMP_DIR") == nullptr) {
        fs::remove_all(dir + "-tmp");
        fs::create_directories(dir + "-tmp");
        setenv("TMP_DIR", (dir + "-tmp").c_str(), 1);
    }
    setenv("CONFIG_PATH", CONF_DIR, 0);
}

// The board of the run command's card: a hardware board with the bundled
// FRU, which gives the MAC addresses and the part number that selects the
// board catalog. False when there is no board or no FRU file.
bool
hardware_board (void)
{
    sdk::lib::board_state_s *b = sdk::lib::pal_board_state();
    std::ifstream fru(std::string(getenv("CONFIG_PATH")) + "/fru.bin", std::ios::binary);
    if (b == nullptr || !fru) {
        return false;
    }
    uint8_t image[sdk::lib::BOARD_FRU_SIZE] = {};
    fru.read(reinterpret_cast<char *>(image), sizeof(image));
    if (fru.gcount() <= 0) {
        return false;
    }
    b->env = sdk::lib::PAL_ENV_HW;
    memcpy(b->fru, image, sizeof(image));
    b->fru_size = uint32_t(fru.gcount());
    return true;
}

bool
pipeline_ready (void)
{
    std::string err;
    if (cardsim::card::instance() == nullptr || !cardsim::card::instance()->reset(err)) {
        fprintf(stderr, "lif_filter_bench: no card image %s\n", err.c_str());
        return false;
    }
    if (!hardware_board()) {
        fprintf(stderr, "lif_filter_bench: no hardware board with the bundled FRU\n");
        return false;
    }
    // The pipeline code's errors go to standard error; its progress lines,
    // and the warning of every reset of a LIF that is no trunk, nowhere.
    g_trace_cb = sdk::lib::logger::stderr_trace<sdk::types::TRACE_LEVEL_ERR>;
    // The device manager's and the PCIe manager's threads come from the
    // libraries above the skeleton, as the agent's main hands them down:
    // without the one the start makes no uplinks and no devices, and the
    // other serves the host functions the devices add.
    core::service_entries_register({
        .rareva = rareva::rarevaapi::rareva_thread_entries(),
        .pciemgr = qdxpciemgr::pciemgrapi::pciemgr_thread_entries(),
    });
    qdx_global_params_s args = {g_trace_cb, 0};
    if (qdx_global_init(&args) != sdk::SDK_RET_OK) {
        fprintf(stderr, "lif_filter_bench: the pipeline did not start\n");
        return false;
    }
    // The device manager, started with the pipeline, creates its devices'
    // LIFs on its own thread; the read waits for it, as the agent's does, and
    // the bench's LIFs take the ids after them.
    uint16_t last_lif = 0;
    auto last_id = [](const qdx_lif_info_s *info, void *last) {
        auto *id = static_cast<uint16_t *>(last);
        *id = std::max(*id, info->spec.id);
    };
    if (qdx_lif_read_all(last_id, &last_lif) != sdk::SDK_RET_OK) {
        fprintf(stderr, "lif_filter_bench: the LIFs were not read\n");
        return false;
    }
    const uint32_t uplink = api::fp_port_uplink_ifindex(FRONT_PANEL_PORT);
    if (api::g_qdx_state->if_db()->find(&uplink) == nullptr) {
        fprintf(stderr, "lif_filter_bench: the start made no uplink over port %u\n",
                FRONT_PANEL_PORT);
        return false;
    }
    g_add_vlan_lif = host_lif(last_lif + 1);
    g_reset_lif = host_lif(last_lif + 2);
    if (g_add_vlan_lif == nullptr || g_reset_lif == nullptr) {
        fprintf(stderr, "lif_filter_bench: no LIF\n");
        return false;
    }
    for (uint32_t i = 0; i < NUM_FILTERS; i++) {
        if (g_add_vlan_lif->add_mac(FIRST_MAC + i, false) != sdk::SDK_RET_OK) {
            fprintf(stderr, "lif_filter_bench: MAC filter %u not added\n", i);
            return false;
        }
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

// Every pair programmed, or false: a partly filled LIF would flatter the
// reset.
bool
fill_reset_lif (void)
{
    for (uint32_t i = 0; i < NUM_FILTERS; i++) {
        if (g_reset_lif->add_mac(FIRST_MAC + i, false) != sdk::SDK_RET_OK) {
            return false;
        }
    }
    for (uint32_t i = 0; i < RESET_VLANS; i++) {
        if (g_reset_lif->add_vlan(FIRST_VLAN + i, true) != sdk::SDK_RET_OK) {
            return false;
        }
    }
    return true;
}

void
BM_reset_64x16 (benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!fill_reset_lif()) {
            state.SkipWithError("filters not added");
            break;
        }
        state.ResumeTiming();
        if (g_reset_lif->reset() != sdk::SDK_RET_OK) {
            state.SkipWithError("reset failed");
            break;
        }
        state.PauseTiming();
        g_reset_lif->del_vlan(0, true, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * NUM_FILTERS * RESET_VLANS);
}

// The same (MAC, VLAN) keys into a map that starts empty: hashing and
// allocation only, no chip behind it.
void
BM_map_inserts_without_chip_writes (benchmark::State &state)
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
BENCHMARK(BM_map_inserts_without_chip_writes)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reset_64x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_inserts_without_chip_writes)->Arg(RESET_VLANS)->Unit(benchmark::kMicrosecond);

int
main (int argc, char **argv)
{
    use_card_image("lif_filter_bench.img");
    run_dirs();
    if (!pipeline_ready()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program ends as the agent does, with the managers' threads still
    // running: the statics they use are not destroyed under them.
    fflush(nullptr);
    _exit(0);
}

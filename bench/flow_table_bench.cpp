// Flow set-up rates: 1,000,000 flows created, found, read and deleted
// through the flow table's table-level API (the flow-table core, the flow
// codec and generic access writing every entry into the simulated chip)
// and, with the same keys, added, looked up and deleted in DPDK's
// rte_hash; the flow CRC beside rte_hash_crc on 64-byte keys.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// flow_table_bench.img in TMPDIR or /tmp), which it clears, and reads the
// table map from CONFIG_PATH (by default the bundled configuration).
#include <benchmark/benchmark.h>

#include <rte_eal.h>
#include <rte_hash.h>
#include <rte_hash_crc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/impl/qdx_impl_state.hpp"
#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "ftl/flow_crc32.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

constexpr uint32_t FLOWS = 1'000'000;
constexpr uint32_t KEY_BYTES = 64;

// Flow specs with addresses, ports and protocol drawn at random; each key
// also in the 64-byte form that rte_hash stores.
struct flows_s {
    std::vector<qdx_tbl_flow_spec_t> specs;
    std::vector<uint8_t> keys;    // FLOWS * KEY_BYTES

    flows_s() : specs(FLOWS), keys(uint64_t(FLOWS) * KEY_BYTES)
    {
        std::mt19937_64 rng(1);
        for (uint32_t i = 0; i < FLOWS; i++) {
            qdx_tbl_flow_spec_t &s = specs[i];
            qdx_tbl_flow_key_t &k = s.key;
            uint64_t a = rng(), b = rng();
            memcpy(k.metadata_flow_key_sip, &a, sizeof(a));
            memcpy(k.metadata_flow_key_dip, &b, sizeof(b));
            k.metadata_flow_key_sport = uint16_t(rng());
            k.metadata_flow_key_dport = uint16_t(rng());
            k.metadata_flow_key_proto = 6;
            s.action_params.flow_hash.flow_idx = i;
            uint8_t *key = &keys[uint64_t(i) * KEY_BYTES];
            memcpy(key, k.metadata_flow_key_sip, 16);
            memcpy(key + 16, k.metadata_flow_key_dip, 16);
            uint32_t ports = uint32_t(k.metadata_flow_key_sport) << 16 | k.metadata_flow_key_dport;
            memcpy(key + 32, &ports, sizeof(ports));
            key[36] = 6;
        }
    }
    const uint8_t *key(uint32_t i) const { return &keys[uint64_t(i) * KEY_BYTES]; }
};

flows_s &
flows (void)
{
    static flows_s f;
    return f;
}

// A cleared card with the table map loaded, the flow tables placed in
// card memory one after the other and cleared, and the pipeline's table
// objects made.
bool
chip_ready (void)
{
    const char *conf = getenv("CONFIG_PATH");
    std::string err = chipprog::fresh_chip(conf ? conf : CONF_DIR);
    uint64_t next = cardsim::HBM_BASE_ADDR;
    for (uint32_t id : {P4TBL_ID_FLOW, P4TBL_ID_FLOW_OHASH}) {
        p4pd_table_properties_t *p = nullptr;
        if (!err.empty() || p4pd_global_table_properties_get(id, &p) != P4PD_SUCCESS) {
            err = err.empty() ? "no flow table in the table map" : err;
            break;
        }
        p4pd_global_hbm_table_address_set(id, next, 0, P4PD_TABLE_CACHE_NONE);
        // The card image's pages are made here, not in the first timed writes:
        // a card's memory is there from the start.
        uint64_t bytes = uint64_t(p->num_entries) * p->hbm.entry_width;
        sdk::lib::pal_memset(next, 0, bytes, 0);
        next += bytes;
    }
    if (err.empty() && api::impl::g_qdx_impl_state.init(nullptr) != sdk::SDK_RET_OK) {
        err = "no table objects";
    }
    if (!err.empty()) {
        fprintf(stderr, "flow_table_bench: %s\n", err.c_str());
        return false;
    }
    // As the pipeline runs its flow table.
    api::impl::g_qdx_impl_state.vamir_impl_db()->flow_tbl()->set_max_recircs(2);
    return true;
}

void
start_eal (void)
{
    static bool started = [] {
        const char *argv[] = {"flow_table_bench", "--no-huge", "--no-pci", "-m", "2048",
                              "--log-level=error", "--no-telemetry"};
        return rte_eal_init(int(std::size(argv)), const_cast<char **>(argv)) >= 0;
    }();
    if (!started) {
        fprintf(stderr, "flow_table_bench: DPDK EAL did not start\n");
        exit(1);
    }
}

struct rte_hash *
new_rte_hash (void)
{
    start_eal();
    static uint32_t seq;
    char name[32];
    snprintf(name, sizeof(name), "bench%u", seq++);
    rte_hash_parameters p{};
    p.name = name;
    p.entries = 2 * FLOWS;
    p.key_len = KEY_BYTES;
    p.hash_func = rte_hash_crc;
    p.socket_id = 0;
    struct rte_hash *h = rte_hash_create(&p);
    if (h == nullptr) {
        fprintf(stderr, "flow_table_bench: rte_hash not created\n");
        exit(1);
    }
    return h;
}

enum phase_e { INSERT, LOOKUP, READ, REMOVE };

// One phase over every flow; returns the failed operations.
uint64_t
flow_phase (phase_e phase)
{
    flows_s &f = flows();
    uint64_t failed = 0;
    qdx_tbl_flow_spec_t info;
    for (qdx_tbl_flow_spec_t &s : f.specs) {
        sdk::sdk_ret_t ret = phase == INSERT   ? qdx_tbl_flow_create(&s)
                             : phase == LOOKUP ? qdx_tbl_flow_find(&s.key)
                             : phase == READ   ? qdx_tbl_flow_read(&s.key, &info)
                                               : qdx_tbl_flow_delete(&s.key);
        failed += ret != sdk::SDK_RET_OK;
    }
    return failed;
}

uint64_t
rte_phase (struct rte_hash *h, phase_e phase)
{
    const flows_s &f = flows();
    uint64_t failed = 0;
    for (uint32_t i = 0; i < FLOWS; i++) {
        void *data = nullptr;
        int ret = phase == INSERT ? rte_hash_add_key_data(h, f.key(i),
                                                          reinterpret_cast<void *>(uintptr_t(i)))
                  : phase == REMOVE ? rte_hash_del_key(h, f.key(i))
                                    : rte_hash_lookup_data(h, f.key(i), &data);
        failed += ret < 0;
    }
    return failed;
}

// Each iteration times one phase; the flows are put in before a lookup or
// removal and taken out after an insert or lookup, untimed.
template <typename Phase>
void
run_phase (benchmark::State &state, phase_e phase, Phase &&run, void (*clear)(void *), void *ctx)
{
    uint64_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (phase != INSERT) {
            run(INSERT);
        }
        state.ResumeTiming();
        failed += run(phase);
        state.PauseTiming();
        if (phase != REMOVE) {
            clear(ctx);
        }
        state.ResumeTiming();
    }
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(int64_t(state.iterations()) * FLOWS);
}

void
BM_flow_table (benchmark::State &state, phase_e phase)
{
    run_phase(state, phase, flow_phase, [](void *) { flow_phase(REMOVE); }, nullptr);
}

void
BM_rte_hash (benchmark::State &state, phase_e phase)
{
    struct rte_hash *h = new_rte_hash();
    run_phase(
        state, phase, [h](phase_e p) { return rte_phase(h, p); },
        [](void *ctx) { rte_hash_reset(static_cast<struct rte_hash *>(ctx)); }, h);
    rte_hash_free(h);
}

// Independent 64-byte keys, so that the figure is the hash's throughput.
template <uint32_t (*HASH)(const uint8_t *, size_t)>
void
BM_crc_64B (benchmark::State &state)
{
    const flows_s &f = flows();
    uint32_t i = 0, acc = 0;
    for (auto _ : state) {
        acc ^= HASH(f.key(i), KEY_BYTES);
        i = (i + 1) % 4096;
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}

uint32_t
dpdk_crc (const uint8_t *key, size_t len)
{
    return rte_hash_crc(key, uint32_t(len), 0);
}

struct phase_case_s {
    const char *name;
    phase_e phase;
};

const phase_case_s phases[] = {
    {"insert", INSERT}, {"lookup", LOOKUP}, {"read", READ}, {"remove", REMOVE}};

}    // namespace

int
main (int argc, char **argv)
{
    use_card_image("flow_table_bench.img");
    if (!chip_ready()) {
        return 1;
    }
    for (const phase_case_s &c : phases) {
        benchmark::RegisterBenchmark((std::string("flow_table/") + c.name).c_str(),
                                     BM_flow_table, c.phase)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        // rte_hash has no separate read: a lookup returns the data.
        if (c.phase != READ) {
            benchmark::RegisterBenchmark((std::string("rte_hash/") + c.name).c_str(),
                                         BM_rte_hash, c.phase)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::RegisterBenchmark("crc/flow_crc32_64B", BM_crc_64B<sdk::table::flow_crc32>);
    benchmark::RegisterBenchmark("crc/rte_hash_crc_64B", BM_crc_64B<dpdk_crc>);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    api::impl::qdx_impl_state::destroy(&api::impl::g_qdx_impl_state);
    p4pd_cleanup();
    return 0;
}

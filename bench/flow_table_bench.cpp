// Flow set-up rates: 1,000,000 flows inserted, looked up and removed in the
// flow table and, with the same keys, in DPDK's rte_hash; the flow CRC
// beside rte_hash_crc on 64-byte keys.
#include <benchmark/benchmark.h>

#include <rte_eal.h>
#include <rte_hash.h>
#include <rte_hash_crc.h>

#include <cstring>
#include <random>
#include <vector>

#include "ftl/flow_crc32.hpp"
#include "ftl/flow_hash.hpp"
#include "sdk/lib/p4/p4_api.hpp"

using sdk::table::flow_hash;
using E = flow_hash_entry_t;

namespace {

constexpr uint32_t FLOWS = 1'000'000;
constexpr uint32_t KEY_BYTES = 64;

// Flow keys: addresses, ports and protocol drawn at random; each key also
// in the 64-byte form that rte_hash stores.
struct flows_s {
    std::vector<E> entries;
    std::vector<uint8_t> keys;    // FLOWS * KEY_BYTES

    flows_s() : entries(FLOWS), keys(uint64_t(FLOWS) * KEY_BYTES)
    {
        std::mt19937_64 rng(1);
        for (uint32_t i = 0; i < FLOWS; i++) {
            E &e = entries[i];
            uint64_t a = rng(), b = rng();
            memcpy(e.bytes(E::metadata_flow_key_sip), &a, 8);
            memcpy(e.bytes(E::metadata_flow_key_dip), &b, 8);
            e.set(E::metadata_flow_key_sport, rng() & 0xFFFF);
            e.set(E::metadata_flow_key_dport, rng() & 0xFFFF);
            e.set(E::metadata_flow_key_proto, 6);
            e.set(E::flow_idx, i);
            uint8_t *k = &keys[uint64_t(i) * KEY_BYTES];
            memcpy(k, e.bytes(E::metadata_flow_key_sip), 16);
            memcpy(k + 16, e.bytes(E::metadata_flow_key_dip), 16);
            uint32_t ports = uint32_t(e.get(E::metadata_flow_key_sport) << 16 |
                                      e.get(E::metadata_flow_key_dport));
            memcpy(k + 32, &ports, 4);
            k[36] = 6;
        }
    }
};

flows_s &
flows (void)
{
    static flows_s f;
    return f;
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
        fprintf(stderr, "DPDK EAL did not start\n");
        exit(1);
    }
}

flow_hash *
new_flow_table (void)
{
    static bool loaded = [] {
        p4pd_cfg_t cfg{"vamir/p4_table_map.json", "vamir", nullptr, nullptr, CONF_DIR};
        return p4pd_init(&cfg) == P4PD_SUCCESS;
    }();
    sdk::table::sdk_table_factory_params_t fp{};
    flow_hash *t = loaded ? flow_hash::factory(&fp) : nullptr;
    if (t == nullptr) {
        fprintf(stderr, "flow table not created\n");
        exit(1);
    }
    // As the pipeline runs it.
    t->set_max_recircs(2);
    return t;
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
        fprintf(stderr, "rte_hash not created\n");
        exit(1);
    }
    return h;
}

sdk::sdk_ret_t
flow_op (flow_hash *t, sdk::sdk_ret_t (sdk::table::ftl_base::*fn)(sdk::table::sdk_table_api_params_t *),
         E *e)
{
    sdk::table::sdk_table_api_params_t p{};
    p.key = e;
    return (t->*fn)(&p);
}

// One iteration: every flow inserted, looked up and removed; the counters
// give each phase's rate.
void
BM_flow_table(benchmark::State &state)
{
    flows_s &f = flows();
    flow_hash *t = new_flow_table();
    uint64_t failed = 0;
    for (auto _ : state) {
        for (E &e : f.entries) {
            failed += flow_op(t, &sdk::table::ftl_base::insert, &e) != sdk::SDK_RET_OK;
        }
        E probe;
        for (E &e : f.entries) {
            probe = e;
            failed += flow_op(t, &sdk::table::ftl_base::get, &probe) != sdk::SDK_RET_OK;
        }
        for (E &e : f.entries) {
            failed += flow_op(t, &sdk::table::ftl_base::remove, &e) != sdk::SDK_RET_OK;
        }
    }
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(int64_t(state.iterations()) * FLOWS * 3);
    flow_hash::destroy(t);
}

template <int PHASE>    // 0 insert, 1 lookup, 2 remove
void
BM_flow_table_phase(benchmark::State &state)
{
    flows_s &f = flows();
    flow_hash *t = new_flow_table();
    uint64_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (PHASE > 0) {
            for (E &e : f.entries) {
                flow_op(t, &sdk::table::ftl_base::insert, &e);
            }
        }
        state.ResumeTiming();
        E probe;
        for (E &e : f.entries) {
            probe = e;
            auto fn = PHASE == 0 ? &sdk::table::ftl_base::insert
                      : PHASE == 1 ? &sdk::table::ftl_base::get
                                   : &sdk::table::ftl_base::remove;
            failed += flow_op(t, fn, &probe) != sdk::SDK_RET_OK;
        }
        state.PauseTiming();
        if (PHASE < 2) {
            for (E &e : f.entries) {
                flow_op(t, &sdk::table::ftl_base::remove, &e);
            }
        }
        state.ResumeTiming();
    }
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(int64_t(state.iterations()) * FLOWS);
    flow_hash::destroy(t);
}

template <int PHASE>
void
BM_rte_hash_phase(benchmark::State &state)
{
    flows_s &f = flows();
    struct rte_hash *h = new_rte_hash();
    uint64_t failed = 0;
    auto key = [&](uint32_t i) { return &f.keys[uint64_t(i) * KEY_BYTES]; };
    for (auto _ : state) {
        state.PauseTiming();
        if (PHASE > 0) {
            for (uint32_t i = 0; i < FLOWS; i++) {
                rte_hash_add_key_data(h, key(i), reinterpret_cast<void *>(uintptr_t(i)));
            }
        }
        state.ResumeTiming();
        for (uint32_t i = 0; i < FLOWS; i++) {
            void *data = nullptr;
            int ret = PHASE == 0 ? rte_hash_add_key_data(h, key(i),
                                                         reinterpret_cast<void *>(uintptr_t(i)))
                      : PHASE == 1 ? rte_hash_lookup_data(h, key(i), &data)
                                   : rte_hash_del_key(h, key(i));
            failed += ret < 0;
        }
        state.PauseTiming();
        if (PHASE < 2) {
            rte_hash_reset(h);
        }
        state.ResumeTiming();
    }
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(int64_t(state.iterations()) * FLOWS);
    rte_hash_free(h);
}

// Independent 64-byte keys, so that the figure is the hash's throughput.
template <uint32_t (*HASH)(const uint8_t *, size_t)>
void
BM_crc_64B(benchmark::State &state)
{
    const uint8_t *keys = flows().keys.data();
    uint32_t i = 0, acc = 0;
    for (auto _ : state) {
        acc ^= HASH(keys + uint64_t(i) * KEY_BYTES, KEY_BYTES);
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

void
BM_flow_crc32_entry_128B(benchmark::State &state)
{
    uint8_t image[128];
    memset(image, 0x5A, sizeof(image));
    uint32_t acc = 0;
    for (auto _ : state) {
        image[0] = uint8_t(acc);
        acc ^= sdk::table::flow_crc32(image, sizeof(image));
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}

}    // namespace

BENCHMARK(BM_flow_table_phase<0>)->Name("flow_table/insert")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_rte_hash_phase<0>)->Name("rte_hash/insert")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_flow_table_phase<1>)->Name("flow_table/lookup")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_rte_hash_phase<1>)->Name("rte_hash/lookup")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_flow_table_phase<2>)->Name("flow_table/remove")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_rte_hash_phase<2>)->Name("rte_hash/remove")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_flow_table)->Name("flow_table/insert_lookup_remove")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_crc_64B<sdk::table::flow_crc32>)->Name("crc/flow_crc32_64B");
BENCHMARK(BM_crc_64B<sdk::table::flow_crc32_table>)->Name("crc/flow_crc32_slice8_64B");
BENCHMARK(BM_crc_64B<dpdk_crc>)->Name("crc/rte_hash_crc_64B");
BENCHMARK(BM_flow_crc32_entry_128B)->Name("crc/flow_crc32_entry_128B");

BENCHMARK_MAIN();

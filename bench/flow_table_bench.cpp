// Flow set-up rates: 1,000,000 flows created, found, read and deleted
// through the flow table's table-level API (the flow-table core writing
// every entry into the simulated chip) beside two peers on DPDK's
// rte_hash: a fair one that does the flow table's work as well (the key
// image it hashes, the entry image written into mapped card memory) and
// rte_hash as it is, on 64-byte keys. The flows are put in in the order
// they were made, and every phase visits them in a random order, as a
// flow's packets come; rte_hash also in the order they were made, which
// walks its key store in order. Each phase is
// also given as a multiple of the machine's serial memory latency, from
// a pointer chase over memory the size of the flow table's shadow and
// card memory. The flow CRC runs beside rte_hash_crc on 64-byte keys.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// flow_table_bench.img in TMPDIR or /tmp), which it clears, and reads the
// table map from CONFIG_PATH (by default the bundled configuration).
#include <benchmark/benchmark.h>

#include <rte_hash_crc.h>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/impl/qdx_impl_state.hpp"
#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "flow_bench_flows.hpp"
#include "flow_bench_peers.hpp"
#include "ftl/flow_crc32.hpp"
#include "page_report.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "serial_latency.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

using namespace flow_bench;

// The flow tables' entries in card memory, both tables.
struct flow_tables_s {
    uint64_t card_bytes = 0;
    uint64_t entries = 0;
    uint32_t main_entries = 0;
};

// A cleared card with the table maps loaded (the transmit DMA program's
// too, whose rate limiter table the pipeline's objects include) and card
// memory partitioned (its replication region holds another of them), the
// flow tables placed in card memory one after the other and cleared, and
// the pipeline's table objects made.
bool
chip_ready (flow_tables_s *tables)
{
    const char *conf = getenv("CONFIG_PATH");
    std::string err = chipprog::fresh_chip(conf ? conf : CONF_DIR);
    p4pd_cfg_t txdma = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma",
                        "vamir_txdma", conf ? conf : CONF_DIR};
    if (err.empty() && p4pluspd_txdma_init(&txdma) != P4PD_SUCCESS) {
        err = "transmit DMA table map not loaded";
    }
    std::string partition = std::string(conf ? conf : CONF_DIR) + "/vamir/8g/hbm_mem.json";
    if (err.empty() && !sdk::platform::utils::mpartition::factory(partition.c_str())) {
        err = "no memory partition";
    }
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
        tables->card_bytes += bytes;
        tables->entries += p->num_entries;
        if (id == P4TBL_ID_FLOW) {
            tables->main_entries = p->num_entries;
        }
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

// The share of the flows last put in that lie on hint chains, where a
// lookup takes a second access to memory.
double g_flows_on_chains;

class flow_table_s : public subject {
public:
    uint64_t run(phase_e phase, flow_set_s &f) override
    {
        uint64_t failed = 0;
        qdx_tbl_flow_spec_t info;
        for (qdx_tbl_flow_spec_t &s : f.specs) {
            sdk::sdk_ret_t ret = phase == INSERT   ? qdx_tbl_flow_create(&s)
                                 : phase == LOOKUP ? qdx_tbl_flow_find(&s.key)
                                 : phase == READ   ? qdx_tbl_flow_read(&s.key, &info)
                                                   : qdx_tbl_flow_delete(&s.key);
            failed += ret != sdk::SDK_RET_OK;
        }
        if (phase == INSERT) {
            sdk::table::flow_hash *table = api::impl::g_qdx_impl_state.vamir_impl_db()->flow_tbl();
            g_flows_on_chains = double(table->num_hints_in_use()) / g_flows;
        }
        return failed;
    }
    void clear(void) override { run(REMOVE, flows().in_order); }
};

// Seconds of one serial memory access, each measurement of the run.
std::vector<double> g_latencies;

double
serial_latency (void)
{
    std::vector<double> v = g_latencies;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

uint64_t g_working_set;

void
BM_serial_latency (benchmark::State &state)
{
    static pointer_chase chase(g_working_set);
    constexpr uint64_t LOADS = 4'000'000;
    chase.follow(LOADS);    // the lines into the caches and page tables as far as they go
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(chase.follow(LOADS));
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        g_latencies.push_back(took.count() / LOADS);
        state.counters["ns_per_load"] = 1e9 * took.count() / LOADS;
    }
    state.SetItemsProcessed(int64_t(state.iterations() * LOADS));
}

// Each iteration times one phase over every flow, in the order of the set
// given; the flows are put in, in the order they were made, before a
// lookup or removal and taken out after an insert or lookup, untimed.
// x_latency is a phase's time per flow over one serial memory access.
void
run_phase (benchmark::State &state, subject &table, phase_e phase, flow_set_s &flows)
{
    uint64_t failed = 0;
    std::chrono::duration<double> timed{};
    for (auto _ : state) {
        state.PauseTiming();
        if (phase != INSERT) {
            table.run(INSERT, flow_bench::flows().in_order);
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        failed += table.run(phase, flows);
        timed += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        if (phase != REMOVE) {
            table.clear();
        }
        state.ResumeTiming();
    }
    uint64_t ops = uint64_t(state.iterations()) * g_flows;
    state.counters["failed"] = double(failed);
    if (serial_latency() > 0) {    // measured in this run
        state.counters["x_latency"] = timed.count() / double(ops) / serial_latency();
    }
    state.SetItemsProcessed(int64_t(ops));
}

flow_tables_s g_tables;

enum peer_e { FLOW_TABLE, FAIR_PEER, RTE_HASH };

void
BM_phase (benchmark::State &state, peer_e peer, phase_e phase, bool shuffled)
{
    std::unique_ptr<subject> table =
        peer == FLOW_TABLE  ? std::make_unique<flow_table_s>()
        : peer == FAIR_PEER ? fair_peer(g_tables.card_bytes, g_tables.main_entries)
                            : plain_rte_hash();
    run_phase(state, *table, phase, shuffled ? flows().shuffled : flows().in_order);
    if (peer == FLOW_TABLE) {
        state.counters["on_chains"] = g_flows_on_chains;
    }
}

// Independent 64-byte keys, so that the figure is the hash's throughput.
template <uint32_t (*HASH)(const uint8_t *, size_t)>
void
BM_crc_64B (benchmark::State &state)
{
    const flow_set_s &f = flows().in_order;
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

struct peer_case_s {
    const char *name;
    peer_e peer;
    bool in_order_too;    // also a row in the order the flows were made
};

// rte_hash has no separate read: a lookup returns the data, and the
// peers' reads are their lookups.
const peer_case_s peers[] = {
    {"flow_table", FLOW_TABLE, false},
    {"fair_peer", FAIR_PEER, false},
    {"rte_hash", RTE_HASH, true},
};

void
register_phase (const peer_case_s &p, const phase_case_s &c, bool shuffled)
{
    std::string name = std::string(p.name) + "/" + c.name + (shuffled ? "" : "/in_order");
    benchmark::RegisterBenchmark(name.c_str(), BM_phase, p.peer, c.phase, shuffled)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

// --small_pages: no 2 MiB pages anywhere in the process, which puts the
// flow table's shadow on the 4 KiB pages that rte_hash has on EAL's memory
// without huge pages; taken out of the arguments.
void
take_page_option (int *argc, char **argv)
{
    char **end = std::remove_if(argv + 1, argv + *argc, [](const char *a) {
        return strcmp(a, "--small_pages") == 0;
    });
    if (end != argv + *argc) {
        prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
    *argc = int(end - argv);
}

// --flows=N: N flows instead of 1,000,000 (a short run, which measures
// little); taken out of the arguments. False for a count that is none.
bool
take_flows_option (int *argc, char **argv)
{
    constexpr const char OPTION[] = "--flows=";
    bool ok = true;
    char **end = std::remove_if(argv + 1, argv + *argc, [&](const char *a) {
        if (strncmp(a, OPTION, strlen(OPTION)) != 0) {
            return false;
        }
        char *rest = nullptr;
        const unsigned long n = strtoul(a + strlen(OPTION), &rest, 10);
        ok = ok && *rest == '\0' && n > 0 && n <= g_flows;
        g_flows = ok ? uint32_t(n) : g_flows;
        return true;
    });
    *argc = int(end - argv);
    return ok;
}

}    // namespace

int
main (int argc, char **argv)
{
    take_page_option(&argc, argv);
    if (!take_flows_option(&argc, argv)) {
        fprintf(stderr, "flow_table_bench: --flows takes a count from 1 to 1000000\n");
        return 1;
    }
    use_card_image("flow_table_bench.img");
    if (!chip_ready(&g_tables)) {
        return 1;
    }
    // The flows are made before anything is timed.
    flows();
    // The flow table's shadow (a summary and an image per entry) and card memory.
    g_working_set = g_tables.entries * (sizeof(uint16_t) + 2 * KEY_IMAGE_BYTES);
    benchmark::RegisterBenchmark("memory/serial_latency", BM_serial_latency)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (const phase_case_s &c : phases) {
        for (const peer_case_s &p : peers) {
            if (c.phase != READ || p.peer == FLOW_TABLE) {
                register_phase(p, c, true);
            }
        }
    }
    for (const phase_case_s &c : phases) {
        for (const peer_case_s &p : peers) {
            if (p.in_order_too && c.phase != READ) {
                register_phase(p, c, false);
            }
        }
    }
    benchmark::RegisterBenchmark("crc/flow_crc32_64B", BM_crc_64B<sdk::table::flow_crc32>);
    benchmark::RegisterBenchmark("crc/rte_hash_crc_64B", BM_crc_64B<dpdk_crc>);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report_large_mappings(stderr, uint64_t(64) << 20);
    api::impl::qdx_impl_state::destroy(&api::impl::g_qdx_impl_state);
    sdk::platform::utils::mpartition::destroy(sdk::platform::utils::mpartition::get_instance());
    p4pluspd_txdma_cleanup();
    p4pd_cleanup();
    return 0;
}

// Work messages taken and given back per second: from the worker's slab
// (48-byte elements, 512 to a block, thread-safe and zeroing) beside the
// general heap, one at a time and in bursts of a block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "sdk/lib/slab/slab.hpp"

namespace {

constexpr uint32_t k_elem_sz = 48;
constexpr uint32_t k_per_block = 512;

sdk::lib::slab *
worker_msg_slab (void)
{
    return sdk::lib::slab::factory("worker-msg", 69, k_elem_sz, k_per_block,
                                   true, true, true);
}

void
BM_SlabOneAtATime (benchmark::State &state)
{
    sdk::lib::slab *slab = worker_msg_slab();
    for (auto _ : state) {
        void *msg = slab->alloc();
        benchmark::DoNotOptimize(msg);
        slab->free(msg);
    }
    sdk::lib::slab::destroy(slab);
}

void
BM_HeapOneAtATime (benchmark::State &state)
{
    for (auto _ : state) {
        // Zeroed, as the slab gives them.
        auto *msg = new uint8_t[k_elem_sz]();
        benchmark::DoNotOptimize(msg);
        delete[] msg;
    }
}

void
BM_SlabBurst (benchmark::State &state)
{
    sdk::lib::slab *slab = worker_msg_slab();
    std::vector<void *> msgs(k_per_block);
    for (auto _ : state) {
        for (void *&msg : msgs) {
            msg = slab->alloc();
        }
        for (void *msg : msgs) {
            slab->free(msg);
        }
    }
    state.SetItemsProcessed(state.iterations() * k_per_block);
    sdk::lib::slab::destroy(slab);
}

void
BM_HeapBurst (benchmark::State &state)
{
    std::vector<uint8_t *> msgs(k_per_block);
    for (auto _ : state) {
        for (uint8_t *&msg : msgs) {
            msg = new uint8_t[k_elem_sz]();
        }
        for (uint8_t *msg : msgs) {
            delete[] msg;
        }
    }
    state.SetItemsProcessed(state.iterations() * k_per_block);
}

BENCHMARK(BM_SlabOneAtATime);
BENCHMARK(BM_HeapOneAtATime);
BENCHMARK(BM_SlabBurst);
BENCHMARK(BM_HeapBurst);

}    // namespace

BENCHMARK_MAIN();
